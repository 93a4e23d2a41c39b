// Stands for the run-time of .NET 8 that the library's builds for .NET 6 and
// later reference; only its name and version matter.
[assembly: System.Reflection.AssemblyVersion("8.0.0.0")]
namespace StubRuntime {
public class Marker {}
}
