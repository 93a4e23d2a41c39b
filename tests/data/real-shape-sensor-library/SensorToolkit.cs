// The one assembly the real-shape test library needs beside it.
[assembly: System.Reflection.AssemblyVersion("1.0.0.0")]
namespace SensorToolkit {
public static class Readings {
    public static void Check() {}
    // A reading after the n-th update.
    public static float Next(float first, int updates) { return first + updates - 1; }
}
}
