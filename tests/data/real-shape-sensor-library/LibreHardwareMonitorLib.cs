// A test library with the public shape of the sensor library as users get it:
// its namespace; both type enums with the members of a current release in
// their order or, built with OLDER_RELEASE, those of an older release (the
// same names at other numbers); a public abstract base class whose members
// the nodes override; a Hardware list copied on each read; readings absent
// until Update and new after each; Open taking any flags; and one assembly it
// needs (SensorToolkit.dll) beside it. Built with NET_CORE_BUILD it also
// needs System.Runtime 8.0, like the library's builds for .NET 6 and later.
//
// Its tree comes from the scenario file named by FAKE_SENSOR_SCENARIO, one
// line each, types by member name:
//   node TYPE NAME            a top-level node
//   sub TYPE NAME             a sub-node of the last top-level node
//   sensor TYPE VALUE NAME    a sensor of the last node: after the n-th
//                             Update it reads VALUE + n - 1
//   update-fails              the last node's Update throws
//   open-blocked [path]       Open fails as .NET Framework does when the
//                             toolkit carries the mark of a download (the
//                             toolkit named by its path with "path")
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;

namespace LibreHardwareMonitor.Hardware {

#if OLDER_RELEASE
public enum HardwareType { Motherboard, SuperIO, Cpu, Memory, GpuNvidia, GpuAmd, Storage, Network, Cooler }
public enum SensorType {
    Voltage, Clock, Temperature, Load, Frequency, Fan, Flow, Control, Level, Factor, Power, Data, SmallData,
    Throughput
}
#else
public enum HardwareType {
    Motherboard, SuperIO, Cpu, Memory, GpuNvidia, GpuAmd, GpuIntel, Storage, Network, Cooler,
    EmbeddedController, Psu, Battery, PowerMonitor
}
public enum SensorType {
    Voltage, Current, Power, Clock, Temperature, Load, Frequency, Fan, Flow, Control, Level, Factor, Data,
    SmallData, Throughput, TimeSpan, Timing, Energy, Noise, Conductivity, Humidity
}
#endif

public interface ISensor {
    SensorType SensorType { get; }
    string Name { get; set; }
    float? Value { get; }
}

public interface IHardware {
    HardwareType HardwareType { get; }
    string Name { get; set; }
    IHardware[] SubHardware { get; }
    ISensor[] Sensors { get; }
    void Update();
}

public abstract class Hardware : IHardware {
    protected readonly List<ISensor> sensors = new List<ISensor>();
    public abstract HardwareType HardwareType { get; }
    public virtual string Name { get; set; }
    public virtual IHardware[] SubHardware { get { return new IHardware[0]; } }
    public virtual ISensor[] Sensors { get { return sensors.ToArray(); } }
    public abstract void Update();
}

class Sensor : ISensor {
    readonly float reading;
    int updates;
    public Sensor(SensorType type, string name, float reading) {
        SensorType = type;
        Name = name;
        this.reading = reading;
    }
    public SensorType SensorType { get; private set; }
    public string Name { get; set; }
    public float? Value { get { return updates == 0 ? (float?)null : SensorToolkit.Readings.Next(reading, updates); } }
    public void Updated() { ++updates; }
}

class ScenarioHardware : Hardware {
    readonly HardwareType type;
    public readonly List<IHardware> Sub = new List<IHardware>();
    public bool Fails;
    public ScenarioHardware(HardwareType type, string name) {
        this.type = type;
        Name = name;
    }
    public override HardwareType HardwareType { get { return type; } }
    public override IHardware[] SubHardware { get { return Sub.ToArray(); } }
    public void Add(Sensor s) { sensors.Add(s); }
    public override void Update() {
        if (Fails) {
            throw new InvalidOperationException("update of " + Name + " failed");
        }
        foreach (ISensor s in sensors) {
            ((Sensor)s).Updated();
        }
    }
}

public class Computer {
    public bool IsMotherboardEnabled { get; set; }
    public bool IsCpuEnabled { get; set; }
    public bool IsMemoryEnabled { get; set; }
    public bool IsNetworkEnabled { get; set; }
    public bool IsGpuEnabled { get; set; }
    public bool IsStorageEnabled { get; set; }
    public bool IsControllerEnabled { get; set; }
    public bool IsPsuEnabled { get; set; }
    public bool IsBatteryEnabled { get; set; }

#if NET_CORE_BUILD
    public static Type Runtime { get { return typeof(StubRuntime.Marker); } }
#endif

    readonly List<IHardware> hardware = new List<IHardware>();
    public IList<IHardware> Hardware { get { lock (hardware) { return hardware.ToArray(); } } }

    public void Open() {
        SensorToolkit.Readings.Check();
        string path = Environment.GetEnvironmentVariable("FAKE_SENSOR_SCENARIO");
        ScenarioHardware top = null, last = null;
        foreach (string raw in File.ReadAllLines(path)) {
            string[] f = raw.Trim().Split(new[] { ' ' }, 4);
            switch (f[0]) {
            case "node":
            case "sub":
                last = new ScenarioHardware((HardwareType)Enum.Parse(typeof(HardwareType), f[1]), Rest(f, 2));
                if (f[0] == "node") {
                    hardware.Add(last);
                    top = last;
                } else {
                    top.Sub.Add(last);
                }
                break;
            case "sensor":
                last.Add(new Sensor((SensorType)Enum.Parse(typeof(SensorType), f[1]), Rest(f, 3),
                                    float.Parse(f[2], CultureInfo.InvariantCulture)));
                break;
            case "update-fails": last.Fails = true; break;
            case "open-blocked":
                // The toolkit named by its display name, or by its path ("open-blocked path").
                throw new FileLoadException("Could not load file or assembly 'SensorToolkit' or one of its dependencies.",
                    f.Length > 1 ? Path.Combine(Path.GetDirectoryName(typeof(Computer).Assembly.Location), "SensorToolkit.dll")
                                 : "SensorToolkit, Version=1.0.0.0, Culture=neutral, PublicKeyToken=null",
                    new NotSupportedException("An attempt was made to load an assembly from a network location."));
            }
        }
    }

    static string Rest(string[] f, int i) {
        return string.Join(" ", f, i, f.Length - i);
    }

    public void Close() {}
}

}
