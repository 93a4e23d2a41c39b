// The sensor helper: a small .NET program that reads the hardware sensor
// library's tree for the agent, which cannot host .NET itself.
//
// Start:  sensor-helper.exe (--name ASSEMBLY | --file PATH)...
//   loads each assembly in order, by plain name (--name) or from a path
//   (--file), without any compile-time reference to them, and answers
//   {"loaded":true}.
// Then one request per line on standard input, one answer line each:
//   "open FLAGS"  FLAGS: six 0/1 digits for IsMotherboardEnabled, IsCpuEnabled,
//                 IsMemoryEnabled, IsNetworkEnabled, IsGpuEnabled and
//                 IsStorageEnabled, set in that order; then Open().
//                 Answer {"opened":true}.
//   "tree"        Update on every node, then the whole tree in the agent's
//                 replay format, {"hardware":[...]}; a node whose Update
//                 throws carries "update_fails":true.
// A failure to load or to open is one line {"error":{"type":T,"message":M}}
// and exit status 2 (load) or 3 (open); a failure while reading the tree is
// the same line as that request's answer. End of input: Close() and exit 0.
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

    static TextWriter output;
    static readonly List<string> folders = new List<string>();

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
                    WriteError(e);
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
                loaded.Add(Assembly.Load(args[++i]));
            } else if (args[i] == "--file") {
                string path = Path.GetFullPath(args[++i]);
                folders.Add(Path.GetDirectoryName(path));
                loaded.Add(Assembly.LoadFrom(path));
            } else {
                throw new ArgumentException("unknown argument '" + args[i] + "'");
            }
        }
        if (loaded.Count == 0) {
            throw new ArgumentException("no assembly to load");
        }
        return loaded;
    }

    // The library's own references (the first assembly, or others beside it)
    // are looked for in the folders the assemblies were loaded from.
    static Assembly ResolveFromFolders(object sender, ResolveEventArgs e) {
        string name = new AssemblyName(e.Name).Name + ".dll";
        foreach (string folder in folders) {
            string path = Path.Combine(folder, name);
            if (File.Exists(path)) {
                return Assembly.LoadFrom(path);
            }
        }
        return null;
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
        text.Append("{\"type\":").Append(Number(Get(node, "HardwareType")));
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
                text.Append("{\"type\":").Append(Number(Get(sensor, "SensorType")));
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

    // An enum or integer as its number.
    static string Number(object value) {
        return Convert.ToInt64(value, CultureInfo.InvariantCulture).ToString(CultureInfo.InvariantCulture);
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
