// A fake sensor library with the real one's tree shape, for the helper's
// tests. Its tree comes from the scenario file named by FAKE_SENSOR_SCENARIO,
// one line each:
//   node TYPE NAME            a top-level node
//   sub TYPE NAME             a sub-node of the last top-level node
//   sensor TYPE VALUE NAME    a sensor of the last node; VALUE a number or null
//   update-fails              the last node's Update throws
//   exit-on-sweep N           the first node's Update ends the process at sweep N
//   hang-on-sweep N           the first node's Update never returns at sweep N
//   open-fails                Open throws
// Open also throws unless the flags are the agent's (motherboard off, the rest on).
using System;
using System.Collections.Generic;
using System.Globalization;
using System.IO;
using System.Threading;

namespace LibreHardwareMonitor.Hardware {

public enum HardwareType { Motherboard, SuperIO, Cpu, Memory, GpuNvidia, GpuAmd, GpuIntel, Storage, Network, Cooler }
public enum SensorType { Voltage, Flow, Fan, Clock, Temperature, Load, Control, Level, Factor, Power, Data, SmallData }

public interface ISensor {
    SensorType SensorType { get; }
    string Name { get; }
    float? Value { get; }
}

public interface IHardware {
    HardwareType HardwareType { get; }
    string Name { get; }
    IHardware[] SubHardware { get; }
    ISensor[] Sensors { get; }
    void Update();
}

class FakeSensor : ISensor {
    public SensorType SensorType { get; set; }
    public string Name { get; set; }
    public float? Value { get; set; }
}

class FakeHardware : IHardware {
    public HardwareType HardwareType { get; set; }
    public string Name { get; set; }
    public List<IHardware> Sub = new List<IHardware>();
    public List<ISensor> SensorList = new List<ISensor>();
    public bool Fails;
    public int ExitOn, HangOn, Sweeps;
    public IHardware[] SubHardware { get { return Sub.ToArray(); } }
    public ISensor[] Sensors { get { return SensorList.ToArray(); } }
    public void Update() {
        ++Sweeps;
        if (Sweeps == ExitOn) {
            Environment.Exit(9);
        }
        if (Sweeps == HangOn) {
            Thread.Sleep(Timeout.Infinite);
        }
        if (Fails) {
            throw new InvalidOperationException("update of " + Name + " failed");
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

    readonly List<IHardware> hardware = new List<IHardware>();
    public IList<IHardware> Hardware { get { return hardware; } }

    public void Open() {
        if (IsMotherboardEnabled || !IsCpuEnabled || !IsMemoryEnabled || !IsNetworkEnabled ||
            !IsGpuEnabled || !IsStorageEnabled) {
            throw new InvalidOperationException("unexpected enable flags");
        }
        string path = Environment.GetEnvironmentVariable("FAKE_SENSOR_SCENARIO");
        FakeHardware top = null, last = null;
        int exitOn = 0, hangOn = 0;
        foreach (string raw in File.ReadAllLines(path)) {
            string[] f = raw.Trim().Split(new[] { ' ' }, 4);
            switch (f[0]) {
            case "node":
            case "sub":
                last = new FakeHardware { HardwareType = (HardwareType)int.Parse(f[1]), Name = Rest(f, 2) };
                if (f[0] == "node") {
                    hardware.Add(last);
                    top = last;
                } else {
                    top.Sub.Add(last);
                }
                break;
            case "sensor":
                float? value = null;
                if (f[2] != "null") {
                    value = float.Parse(f[2], CultureInfo.InvariantCulture);
                }
                last.SensorList.Add(new FakeSensor { SensorType = (SensorType)int.Parse(f[1]), Name = Rest(f, 3), Value = value });
                break;
            case "update-fails": last.Fails = true; break;
            case "exit-on-sweep": exitOn = int.Parse(f[1]); break;
            case "hang-on-sweep": hangOn = int.Parse(f[1]); break;
            case "open-fails": throw new IOException("the driver could not be loaded");
            }
        }
        if (hardware.Count > 0) {
            ((FakeHardware)hardware[0]).ExitOn = exitOn;
            ((FakeHardware)hardware[0]).HangOn = hangOn;
        }
    }

    // Words from index i on, joined again (names may hold spaces).
    static string Rest(string[] f, int i) {
        return string.Join(" ", f, i, f.Length - i);
    }

    public void Close() {}
}

}
