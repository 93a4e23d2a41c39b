// A stand-in for the GPU wrapper assembly that the sensor library needs
// loaded first: only its name matters.
namespace NvAPIWrapper {
public static class NVIDIA {
    public static string Version { get { return "fake"; } }
}
}
