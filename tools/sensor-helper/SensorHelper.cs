// The sensor helper: a small .NET program that reads the hardware sensor
// library's tree for the agent, which cannot host .NET itself.
//
// Start:  sensor-helper.exe (--name ASSEMBLY | --file PATH)...
//   loads each assembly in order, by plain name (--name) or from a path
//   (--file), without any compile-time reference to them, and answers
//   {"loaded":true}. Where the sensor library is asked for as HW_Quillv12 and
//   is not there, its public name LibreHardwareMonitorLib is tried in the same
//   place. Whatever the loaded assemblies need in turn is looked for in their
//   own folders, then beside the helper.
// Then one request per line on standard input, one answer line each:
//   "open FLAGS"  FLAGS: six 0/1 digits for IsMotherboardEnabled, IsCpuEnabled,
//                 IsMemoryEnabled, IsNetworkEnabled, IsGpuEnabled and
//                 IsStorageEnabled, set in that order; then Open().
//                 Answer {"opened":true}.
//   "tree"        Update on every node, then the whole tree in the agent's
//                 replay format, {"hardware":[...]}; a node whose Update
//                 throws carries "update_fails":true. Types go out as the
//                 numbers of the agent's tables, found by the library's type
//                 names, so the library's own enum order does not matter.
// A failure to load or to open is one line {"error":{"type":T,"message":M}}
// and exit status 2 (load) or 3 (open); M says what the user can do where the
// cause is known (a missing or blocked file, a build for the wrong .NET, a
// missing dependency). A failure while reading the tree is the same line as
// that request's answer. End of input: Close() and exit 0.
using System;
using System.Collections;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Reflection;
using System.Text;

namespace Vorlo.SensorHelper {

static class Program {
    // Bounds on one answer, whatever the library reports.
    const int MaxLevels = 8;
    const int MaxNodes = 512;
    const int MaxSensors = 8192;
    const int MaxNameChars = 200;
    const int MaxRequestChars = 256;
    const int MaxMessageChars = 2000;

    const string ComputerTypeName = "LibreHardwareMonitor.Hardware.Computer";
    static readonly string[] FlagNames = {
        "IsMotherboardEnabled", "IsCpuEnabled", "IsMemoryEnabled",
        "IsNetworkEnabled", "IsGpuEnabled", "IsStorageEnabled"
    };

    // The numbers of the agent's category and sensor-type tables, by the
    // library's type names (older releases' names included). Any other name
    // gets a number the tables leave empty.
    static readonly Dictionary<string, int> HardwareNumbers = new Dictionary<string, int> {
        { "Motherboard", 0 }, { "SuperIO", 1 }, { "Cpu", 2 }, { "Memory", 3 }, { "GpuNvidia", 4 },
        { "GpuAmd", 5 }, { "GpuAti", 5 }, { "GpuIntel", 6 }, { "Storage", 7 }, { "Hdd", 7 }, { "Network", 8 }
    };
    const int OtherHardware = 9;
    static readonly Dictionary<string, int> SensorNumbers = new Dictionary<string, int> {
        { "Voltage", 0 }, { "Flow", 1 }, { "Fan", 2 }, { "Clock", 3 }, { "Temperature", 4 }, { "Load", 5 },
        { "Control", 6 }, { "Level", 7 }, { "Factor", 8 }, { "Power", 9 }, { "Data", 10 }, { "SmallData", 11 }
    };
    const int OtherSensor = 16;

    // The sensor library's public file name, tried where the agent's is missing.
    static readonly Dictionary<string, string> PublicNames = new Dictionary<string, string> {
        { "HW_Quillv12", "LibreHardwareMonitorLib" }
    };

    static TextWriter output;
    // Where the loaded assemblies came from, in load order: their own
    // references are looked for there.
    static readonly List<string> folders = new List<string>();
    // The file of each loaded assembly, for the reasons of later failures.
    static readonly List<string> loadedFiles = new List<string>();

    static int Main(string[] args) {
        output = new StreamWriter(Console.OpenStandardOutput(), new UTF8Encoding(false));
        output.NewLine = "\n";
        var input = new StreamReader(Console.OpenStandardInput(), new UTF8Encoding(false));

        List<Assembly> loaded;
        try {
            loaded = LoadAssemblies(args);
        } catch (Exception e) {
            WriteError(e);
            return 2;
        }
        WriteLine("{\"loaded\":true}");

        object computer = null;
        int nodes = 0, sensors = 0;
        for (;;) {
            string request = ReadRequest(input);
            if (request == null) {
                break;
            }
            request = request.Trim();
            if (request.StartsWith("open ", StringComparison.Ordinal) && computer == null) {
                try {
                    computer = OpenComputer(loaded, request.Substring(5).Trim());
                } catch (Exception e) {
                    WriteError(Explain(e));
                    return 3;
                }
                WriteLine("{\"opened\":true}");
            } else if (request == "tree" && computer != null) {
                var text = new StringBuilder(4096);
                try {
                    nodes = 0;
                    sensors = 0;
                    text.Append("{\"hardware\":");
                    WriteNodes(text, Get(computer, "Hardware"), 1, ref nodes, ref sensors);
                    text.Append('}');
                } catch (Exception e) {
                    WriteError(e);
                    continue;
                }
                WriteLine(text.ToString());
            } else {
                WriteError(new ArgumentException("unknown request '" + Cut(request) + "'"));
            }
        }
        if (computer != null) {
            try {
                Call(computer, "Close");
            } catch (Exception) {
                // The process ends anyway.
            }
        }
        return 0;
    }

    // One request line, at most MaxRequestChars long (the rest of a longer
    // line is dropped); null at the end of input.
    static string ReadRequest(TextReader input) {
        var line = new StringBuilder();
        for (;;) {
            int c = input.Read();
            if (c < 0) {
                return line.Length > 0 ? line.ToString() : null;
            }
            if (c == '\n') {
                return line.ToString();
            }
            if (line.Length < MaxRequestChars) {
                line.Append((char)c);
            }
        }
    }

    static List<Assembly> LoadAssemblies(string[] args) {
        AppDomain.CurrentDomain.AssemblyResolve += ResolveFromFolders;
        var loaded = new List<Assembly>();
        for (int i = 0; i < args.Length; ++i) {
            if (i + 1 >= args.Length) {
                throw new ArgumentException("'" + args[i] + "' needs a value");
            }
            if (args[i] == "--name") {
                loaded.Add(LoadByName(args[++i]));
            } else if (args[i] == "--file") {
                loaded.Add(LoadFile(Path.GetFullPath(args[++i])));
            } else {
                throw new ArgumentException("unknown argument '" + args[i] + "'");
            }
        }
        if (loaded.Count == 0) {
            throw new ArgumentException("no assembly to load");
        }
        return loaded;
    }

    static string HelperFolder() {
        return AppDomain.CurrentDomain.BaseDirectory.TrimEnd(Path.DirectorySeparatorChar, Path.AltDirectorySeparatorChar);
    }

    // An assembly by plain name (found beside the helper), else the library
    // under its public name.
    static Assembly LoadByName(string name) {
        string other;
        bool hasOther = PublicNames.TryGetValue(name, out other);
        foreach (string candidate in hasOther ? new[] { name, other } : new[] { name }) {
            string file = Path.Combine(HelperFolder(), candidate + ".dll");
            Assembly a;
            try {
                a = Assembly.Load(candidate);
            } catch (FileNotFoundException) {
                continue;
            } catch (FileLoadException e) when (e.HResult == NameMismatchHResult && File.Exists(file)) {
                // A file renamed to the name asked for: its own name differs.
                try {
                    a = Assembly.LoadFrom(file);
                } catch (Exception again) {
                    throw ExplainLoad(again, file);
                }
            } catch (Exception e) {
                throw ExplainLoad(e, file);
            }
            Loaded(a, file);
            return a;
        }
        throw Missing(name, hasOther ? other : null, HelperFolder());
    }

    // An assembly from its path, else the library under its public name in
    // the same folder.
    static Assembly LoadFile(string path) {
        string folder = Path.GetDirectoryName(path);
        string name = Path.GetFileNameWithoutExtension(path);
        string other;
        bool hasOther = PublicNames.TryGetValue(name, out other);
        foreach (string candidate in hasOther ? new[] { path, Path.Combine(folder, other + ".dll") } : new[] { path }) {
            if (!File.Exists(candidate)) {
                continue;
            }
            Assembly a;
            try {
                a = Assembly.LoadFrom(candidate);
            } catch (Exception e) {
                throw ExplainLoad(e, candidate);
            }
            Loaded(a, candidate);
            return a;
        }
        throw Missing(name, hasOther ? other : null, folder);
    }

    static Exception Missing(string name, string other, string folder) {
        string what = other == null ? name + ".dll" : name + ".dll (or " + other + ".dll)";
        return new FileNotFoundException(what + " is missing from " + folder, name + ".dll");
    }

    // Keeps where a loaded assembly came from, and refuses a build of the
    // library for .NET 6 or later, which this .NET Framework program cannot
    // run (it would fail later, with a less helpful message).
    static void Loaded(Assembly a, string file) {
        foreach (AssemblyName reference in a.GetReferencedAssemblies()) {
            bool core = reference.Name == "System.Private.CoreLib" ||
                        (reference.Name == "System.Runtime" && reference.Version != null && reference.Version.Major >= 5);
            if (core) {
                throw new NotSupportedException(Path.GetFileName(file) + " is a build for .NET " +
                    (reference.Version != null && reference.Version.Major >= 5 ? reference.Version.Major + "" : "Core") +
                    " (it needs " + reference.Name + " " + reference.Version + "), which the sensor helper cannot run:" +
                    " use the library's .NET Framework build (the net472 one) instead");
            }
        }
        string location = a.Location;
        string folder = Path.GetDirectoryName(string.IsNullOrEmpty(location) ? file : location);
        if (!folders.Contains(folder)) {
            folders.Add(folder);
        }
        loadedFiles.Add(string.IsNullOrEmpty(location) ? file : location);
    }

    // The library's own references are looked for in the folders the loaded
    // assemblies came from, then beside the helper; whatever their version,
    // as a binding redirect would allow.
    static Assembly ResolveFromFolders(object sender, ResolveEventArgs e) {
        string simple = new AssemblyName(e.Name).Name;
        foreach (Assembly a in AppDomain.CurrentDomain.GetAssemblies()) {
            if (string.Equals(a.GetName().Name, simple, StringComparison.OrdinalIgnoreCase)) {
                return a;
            }
        }
        var places = new List<string>(folders);
        string helper = HelperFolder();
        if (!places.Contains(helper)) {
            places.Add(helper);
        }
        foreach (string folder in places) {
            string path = Path.Combine(folder, simple + ".dll");
            if (File.Exists(path)) {
                return Assembly.LoadFrom(path);
            }
        }
        return null;
    }

    // ---- reasons a user can act on ----------------------------------------

    // The exception itself and every exception inside it.
    static IEnumerable<Exception> Chain(Exception e) {
        var seen = new List<Exception>();
        var todo = new Queue<Exception>();
        todo.Enqueue(e);
        while (todo.Count > 0 && seen.Count < 32) {
            Exception x = todo.Dequeue();
            if (x == null || seen.Contains(x)) {
                continue;
            }
            seen.Add(x);
            yield return x;
            todo.Enqueue(x.InnerException);
            var types = x as ReflectionTypeLoadException;
            if (types != null && types.LoaderExceptions != null) {
                foreach (Exception inner in types.LoaderExceptions) {
                    todo.Enqueue(inner);
                }
            }
        }
    }

    const int NotSupportedHResult = unchecked((int)0x80131515);
    const int NameMismatchHResult = unchecked((int)0x80131040);

    // Windows refuses files that carry the Internet-zone mark ("blocked")
    // unless the program's .config allows them.
    static bool Blocked(Exception e) {
        foreach (Exception x in Chain(e)) {
            if (x is NotSupportedException || (x is FileLoadException && x.HResult == NotSupportedHResult)) {
                return true;
            }
        }
        return false;
    }

    static string BlockedAdvice(string file) {
        return file + " is blocked by Windows (it came from the Internet): keep sensor-helper.exe.config beside" +
               " sensor-helper.exe, or open the file's Properties and tick Unblock";
    }

    static Exception ExplainLoad(Exception e, string file) {
        if (Blocked(e)) {
            return new FileLoadException(BlockedAdvice(file), file, e);
        }
        return e;
    }

    // A failure while opening: a dependency of the library that is missing or
    // blocked is named, with the folder it belongs in.
    static Exception Explain(Exception e) {
        string library = loadedFiles.Count > 0 ? loadedFiles[loadedFiles.Count - 1] : "the sensor library";
        string folder = Path.GetDirectoryName(library);
        foreach (Exception x in Chain(e)) {
            string wanted = x is FileNotFoundException ? ((FileNotFoundException)x).FileName
                          : x is FileLoadException ? ((FileLoadException)x).FileName : null;
            if (string.IsNullOrEmpty(wanted)) {
                continue;
            }
            // An assembly's display name, or the path of its file.
            string name, file;
            if (wanted.IndexOfAny(new[] { '\\', '/' }) >= 0 || wanted.EndsWith(".dll", StringComparison.OrdinalIgnoreCase)) {
                name = Path.GetFileNameWithoutExtension(wanted);
                file = Path.IsPathRooted(wanted) ? wanted : Path.Combine(folder, name + ".dll");
            } else {
                name = wanted;
                try {
                    name = new AssemblyName(wanted).Name;
                } catch (Exception) {
                    // not a display name: keep it as it is
                }
                file = Path.Combine(folder, name + ".dll");
            }
            if (Blocked(x)) {
                return new FileLoadException(BlockedAdvice(file), wanted, e);
            }
            if (string.Equals(name + ".dll", Path.GetFileName(library), StringComparison.OrdinalIgnoreCase)) {
                continue;  // the library itself, not one of its dependencies
            }
            if (x is FileNotFoundException) {
                return new FileNotFoundException(Path.GetFileName(library) + " needs " + name + ".dll, which is missing:" +
                    " put it in " + folder + " with every other DLL of the library's release", wanted, e);
            }
        }
        return e;
    }

    static object OpenComputer(List<Assembly> loaded, string flags) {
        if (flags.Length != FlagNames.Length) {
            throw new ArgumentException("expected " + FlagNames.Length + " flags, got '" + Cut(flags) + "'");
        }
        Type type = null;
        for (int i = loaded.Count - 1; i >= 0 && type == null; --i) {
            type = loaded[i].GetType(ComputerTypeName, false);
        }
        if (type == null) {
            throw new TypeLoadException("no type " + ComputerTypeName + " in the loaded assemblies");
        }
        object computer = Unwrap(() => Activator.CreateInstance(type));
        for (int i = 0; i < FlagNames.Length; ++i) {
            Set(computer, FlagNames[i], flags[i] == '1');
        }
        Call(computer, "Open");
        return computer;
    }

    static void WriteNodes(StringBuilder text, object list, int level, ref int nodes, ref int sensors) {
        text.Append('[');
        bool first = true;
        if (list != null && level <= MaxLevels) {
            foreach (object node in (IEnumerable)list) {
                if (node == null || nodes >= MaxNodes) {
                    continue;
                }
                ++nodes;
                if (!first) {
                    text.Append(',');
                }
                first = false;
                WriteNode(text, node, level, ref nodes, ref sensors);
            }
        }
        text.Append(']');
    }

    static void WriteNode(StringBuilder text, object node, int level, ref int nodes, ref int sensors) {
        bool fails = false;
        try {
            Call(node, "Update");
        } catch (Exception) {
            fails = true;  // the agent's sweep sees this node's Update fail
        }
        text.Append("{\"type\":").Append(TypeNumber(Get(node, "HardwareType"), HardwareNumbers, OtherHardware));
        text.Append(",\"name\":");
        AppendText(text, Get(node, "Name"));
        text.Append(",\"sensors\":[");
        object list = Get(node, "Sensors");
        bool first = true;
        if (list != null) {
            foreach (object sensor in (IEnumerable)list) {
                if (sensor == null || sensors >= MaxSensors) {
                    continue;
                }
                ++sensors;
                if (!first) {
                    text.Append(',');
                }
                first = false;
                text.Append("{\"type\":").Append(TypeNumber(Get(sensor, "SensorType"), SensorNumbers, OtherSensor));
                text.Append(",\"name\":");
                AppendText(text, Get(sensor, "Name"));
                text.Append(",\"value\":").Append(Reading(Get(sensor, "Value"))).Append('}');
            }
        }
        text.Append("],\"sub\":");
        WriteNodes(text, Get(node, "SubHardware"), level + 1, ref nodes, ref sensors);
        if (fails) {
            text.Append(",\"update_fails\":true");
        }
        text.Append('}');
    }

    // A type by its name (an enum member's name): the agent's table number.
    static int TypeNumber(object value, Dictionary<string, int> numbers, int other) {
        int n;
        return value != null && numbers.TryGetValue(value.ToString(), out n) ? n : other;
    }

    // A reading: the shortest text that reads back as the same number, or
    // null when there is none or it is not finite (JSON has no NaN).
    static string Reading(object value) {
        if (value == null) {
            return "null";
        }
        if (value is float) {
            float f = (float)value;
            return float.IsNaN(f) || float.IsInfinity(f) ? "null" : f.ToString("R", CultureInfo.InvariantCulture);
        }
        double d = Convert.ToDouble(value, CultureInfo.InvariantCulture);
        return double.IsNaN(d) || double.IsInfinity(d) ? "null" : d.ToString("R", CultureInfo.InvariantCulture);
    }

    static string Cut(string s, int max = MaxNameChars) {
        if (s.Length <= max) {
            return s;
        }
        int n = max;
        if (char.IsHighSurrogate(s[n - 1])) {
            --n;
        }
        return s.Substring(0, n);
    }

    static void AppendText(StringBuilder text, object value, int max = MaxNameChars) {
        string s = Cut(value == null ? "" : value.ToString(), max);
        text.Append('"');
        for (int i = 0; i < s.Length; ++i) {
            char c = s[i];
            if (c == '"' || c == '\\') {
                text.Append('\\').Append(c);
            } else if (c < 0x20) {
                text.Append("\\u").Append(((int)c).ToString("x4", CultureInfo.InvariantCulture));
            } else if (char.IsHighSurrogate(c) && i + 1 < s.Length && char.IsLowSurrogate(s[i + 1])) {
                text.Append(c).Append(s[++i]);
            } else if (char.IsSurrogate(c)) {
                text.Append('\uFFFD');  // a lone half of a pair is not UTF-8
            } else {
                text.Append(c);
            }
        }
        text.Append('"');
    }

    // ---- reflection --------------------------------------------------------

    // A member of the object's class, or of one of its interfaces when the
    // class implements it explicitly.
    static PropertyInfo FindProperty(Type type, string name) {
        PropertyInfo p = type.GetProperty(name, BindingFlags.Public | BindingFlags.Instance);
        if (p != null) {
            return p;
        }
        foreach (Type i in type.GetInterfaces()) {
            p = i.GetProperty(name);
            if (p != null) {
                return p;
            }
        }
        throw new MissingMemberException(type.FullName, name);
    }

    static MethodInfo FindMethod(Type type, string name) {
        MethodInfo m = type.GetMethod(name, BindingFlags.Public | BindingFlags.Instance, null, Type.EmptyTypes, null);
        if (m != null) {
            return m;
        }
        foreach (Type i in type.GetInterfaces()) {
            m = i.GetMethod(name, Type.EmptyTypes);
            if (m != null) {
                return m;
            }
        }
        throw new MissingMethodException(type.FullName, name);
    }

    static readonly Dictionary<string, PropertyInfo> properties = new Dictionary<string, PropertyInfo>();
    static readonly Dictionary<string, MethodInfo> methods = new Dictionary<string, MethodInfo>();

    static object Get(object target, string name) {
        Type type = target.GetType();
        string key = type.AssemblyQualifiedName + "|" + name;
        PropertyInfo p;
        if (!properties.TryGetValue(key, out p)) {
            p = FindProperty(type, name);
            properties[key] = p;
        }
        return Unwrap(() => p.GetValue(target, null));
    }

    static void Set(object target, string name, object value) {
        PropertyInfo p = FindProperty(target.GetType(), name);
        Unwrap(() => { p.SetValue(target, value, null); return null; });
    }

    static void Call(object target, string name) {
        Type type = target.GetType();
        string key = type.AssemblyQualifiedName + "|" + name;
        MethodInfo m;
        if (!methods.TryGetValue(key, out m)) {
            m = FindMethod(type, name);
            methods[key] = m;
        }
        Unwrap(() => m.Invoke(target, null));
    }

    // The library's own exception rather than reflection's wrapper.
    static object Unwrap(Func<object> call) {
        try {
            return call();
        } catch (TargetInvocationException e) {
            if (e.InnerException != null) {
                throw e.InnerException;
            }
            throw;
        }
    }

    // ---- output ------------------------------------------------------------

    static void WriteLine(string line) {
        output.Write(line);
        output.Write('\n');
        output.Flush();
    }

    static void WriteError(Exception e) {
        var text = new StringBuilder("{\"error\":{\"type\":");
        AppendText(text, e.GetType().FullName);
        text.Append(",\"message\":");
        AppendText(text, e.Message, MaxMessageChars);
        text.Append("}}");
        WriteLine(text.ToString());
    }
}

}
