'use strict';
// The module's functions: their order, the load line, the answers before
// Initialize and after Destroy, and the argument checks.
const test = require('node:test');
const assert = require('node:assert/strict');
const { execFileSync } = require('node:child_process');
const fs = require('node:fs');
const path = require('node:path');
const { nu, scratch, start, readLog } = require('./support/module');

const EXPORTS = [
  'Initialize', 'Destroy', 'GetDeviceID', 'GetCpuArch', 'StartDeviceRecording', 'PauseDeviceRecording',
  'StopDeviceRecording', 'StoreSecItem', 'GetSecItemValue', 'DiscardSecItem', 'DecryptOldValue',
  'RegisterTroubleshootingNotifications', 'UnregisterTroubleshootingNotifications', 'GetCertificate',
  'FetchNivraDriverVersion', 'QueryNotificationInfo', 'GetSystemEventInfo', 'GetApplicationInfo', 'GetHardwareInfo',
  'CollectCrashReportData', 'GetServiceStatus', 'StartAppControl', 'StopAppControl', 'SetNivraIsPromotedValue',
  'GetPermissionStatus', 'RequestPermission', 'GetPerformanceMode', 'EnableHardwareUtilizationMonitoring',
  'StartProcessMonitoring', 'StopProcessMonitoring',
];

test('the 30 functions in their order and the load line', () => {
  assert.deepEqual(Object.keys(nu), EXPORTS);
  const out = execFileSync(process.execPath, ['-e', "require('wz-native-utils')"], { encoding: 'utf8' });
  assert.equal(out, '[Native-addons] NativeUtils::Init\n');
});

const UNINITIALISED = [
  ['GetDeviceID', [], ''],
  ['GetCpuArch', [], ''],
  ['StartDeviceRecording', ['a.wav', 'mic', 1, () => {}], 3],
  ['PauseDeviceRecording', ['a.wav', true], 3],
  ['StopDeviceRecording', ['a.wav'], 3],
  ['StoreSecItem', ['a', 'b'], 3],
  ['GetSecItemValue', ['a'], 3],
  ['DiscardSecItem', ['a'], 3],
  ['DecryptOldValue', ['a'], 3],
  ['RegisterTroubleshootingNotifications', [() => {}], 3],
  ['UnregisterTroubleshootingNotifications', [], 3],
  ['GetCertificate', ['file.exe'], { certificateType: -1, message: 'NOT_INITIALIZED' }],
  ['FetchNivraDriverVersion', [], ''],
  ['QueryNotificationInfo', [], -1],
  ['GetSystemEventInfo', [], { systemEventData: [] }],
  ['GetApplicationInfo', [], { installedAppsForAllUsers: [], installedApps: [], runnableApps: [], appsDefaultDevices: [] }],
  ['GetHardwareInfo', [], { displayData: [], taskbarOrientation: '' }],
  ['CollectCrashReportData', ['folder'], 3],
  ['GetServiceStatus', ['Audiosrv'], { status: 0 }],
  ['StartAppControl', [() => {}], 3],
  ['StopAppControl', [], 3],
  ['SetNivraIsPromotedValue', [true, '1.0'], { nativeUtilsResultCode: 3, registryOperationResultCode: 1 }],
  ['GetPermissionStatus', [1], ''],
  ['RequestPermission', [1], ''],
  ['GetPerformanceMode', [], ''],
  ['EnableHardwareUtilizationMonitoring', [true, 100], ''],
  ['StartProcessMonitoring', ['x'], ''],  // not checked before the module is initialised
  ['StopProcessMonitoring', [], ''],
];

test('answers before Initialize and after Destroy', () => {
  const check = () => {
    for (const [name, args, expected] of UNINITIALISED) {
      assert.deepEqual(nu[name](...args), expected, name);
    }
  };
  check();
  const folder = scratch();
  start(folder);
  nu.Destroy();
  check();
  assert.equal(nu.Destroy(), null);
  assert.equal(nu.Destroy(), null);
});

test('Initialize refuses wrong arguments and changes nothing', () => {
  const folder = scratch();
  const log = path.join(folder, 'x.log');
  for (const [args, text] of [
    [[2], 'Wrong number of arguments'],
    [['2', log], 'Wrong argument type'],
    [[7, log], 'Wrong logLevel'],
    [[-1, log], 'Wrong logLevel'],
    [[2, ''], 'Empty LogPath'],
  ]) {
    assert.throws(() => nu.Initialize(...args), { name: 'TypeError', message: text });
  }
  assert.equal(nu.StoreSecItem('a', 'b'), 3);
  assert.equal(fs.existsSync(log), false);
  assert.equal(nu.Initialize(2.9, log), null);  // read as 2
  assert.equal(nu.GetSecItemValue('never stored').errCode, 1);
  nu.Destroy();
  assert.match(readLog(log), /LogLevel: 'Info'/);
  assert.equal(nu.Initialize(6, path.join(folder, 'off.log')), null);
  assert.deepEqual(nu.GetCpuArch(), { status: 0, cpuArch: 2 });
  nu.Destroy();
  assert.equal(fs.existsSync(path.join(folder, 'off.log')), false);
});

test('argument checks', () => {
  const folder = scratch();
  start(folder);
  try {
    const cases = [
      ['StoreSecItem', ['a'], 'Wrong number of arguments'],
      ['StoreSecItem', ['a', 1], 'Wrong argument type'],
      ['GetSecItemValue', [1], 'Wrong argument type'],
      ['DiscardSecItem', [], 'Wrong number of arguments'],
      ['DecryptOldValue', [null], 'Wrong argument type'],
      ['GetCertificate', [], 'Wrong number of arguments'],
      ['FetchNivraDriverVersion', [1], 'Wrong number of arguments'],
      ['QueryNotificationInfo', [1], 'Wrong number of arguments'],
      ['StopAppControl', [1], 'Wrong number of arguments'],
      ['CollectCrashReportData', [''], 'Wrong reportingFolder'],
      ['CollectCrashReportData', [1], 'Wrong argument type'],
      ['GetServiceStatus', [], 'Wrong number of arguments'],
      ['SetNivraIsPromotedValue', [true, ''], 'Wrong nivraVersion'],
      ['SetNivraIsPromotedValue', ['yes', '1.0'], 'Wrong argument type'],
      ['GetPermissionStatus', [3], 'Wrong argument value'],
      ['GetPermissionStatus', ['1'], 'Wrong argument type'],
      ['RequestPermission', [3], 'Wrong argument value'],
      ['EnableHardwareUtilizationMonitoring', [true], 'Wrong number of arguments'],
      ['EnableHardwareUtilizationMonitoring', [1, 1], 'Wrong argument type'],
      ['StartDeviceRecording', ['a.wav', 'mic', 1], 'Wrong number of arguments'],
      ['StartDeviceRecording', ['a.wav', 'mic', '1', () => {}], 'Wrong argument type'],
      ['StartDeviceRecording', ['', 'mic', 70000, () => {}], 'Empty FilePath'],
      ['StartDeviceRecording', ['a.wav', 'mic', 65536, () => {}], 'Wrong max duration'],
      ['PauseDeviceRecording', ['', true], 'Empty FilePath'],
      ['PauseDeviceRecording', ['a.wav', 1], 'Wrong argument type'],
      ['StopDeviceRecording', [''], 'Empty FilePath'],
      ['RegisterTroubleshootingNotifications', [], 'Wrong number of arguments'],
      ['RegisterTroubleshootingNotifications', [1], 'Wrong argument type'],
      ['StartAppControl', ['f'], 'Wrong argument type'],
      ['StartProcessMonitoring', ['x'], 'NativeUtils::StartProcessMonitoringNapi Wrong number of arguments'],
      ['StartProcessMonitoring', [1, () => {}], 'NativeUtils::StartProcessMonitoringNapi Wrong argument type'],
    ];
    for (const [name, args, text] of cases) {
      assert.throws(() => nu[name](...args), { name: 'TypeError', message: text }, `${name}(${args})`);
    }
    // No type check: the conversion's own error.
    assert.throws(() => nu.GetCertificate(42), Error);
    // Functions without checks ignore what they are given.
    assert.equal(typeof nu.GetDeviceID(1, 2), 'string');
  } finally {
    nu.Destroy();
  }
});

test('a string that becomes a C string is refused with a NUL in it', () => {
  const folder = scratch();
  start(folder);
  try {
    assert.equal(nu.StoreSecItem('admin', 'kept'), 0);
    const cases = [
      ['Initialize', [2, path.join(folder, 'x.log\0y')]],
      ['StoreSecItem', ['admin\0evil', 'replaced']],
      ['GetSecItemValue', ['admin\0evil']],
      ['DiscardSecItem', ['admin\0evil']],
      ['GetCertificate', ['file.exe\0.txt']],
      ['CollectCrashReportData', [path.join(folder, 'reports\0x')]],
      ['GetServiceStatus', ['Audiosrv\0x']],
      ['SetNivraIsPromotedValue', [true, '1.0\0x']],
      ['StartDeviceRecording', [path.join(folder, 'a.wav\0x'), 'mic', 1, () => {}]],
      ['StartDeviceRecording', [path.join(folder, 'a.wav'), 'mic\0x', 1, () => {}]],
      ['PauseDeviceRecording', ['a.wav\0x', true]],
      ['StopDeviceRecording', ['a.wav\0x']],
      ['StartProcessMonitoring', ['x\0y', () => {}], 'NativeUtils::StartProcessMonitoringNapi Wrong argument type'],
    ];
    for (const [name, args, text = 'Wrong argument type'] of cases) {
      assert.throws(() => nu[name](...args), { name: 'TypeError', message: text }, name);
    }
    assert.deepEqual(nu.GetSecItemValue('admin'), { errCode: 0, itemValue: 'kept' });
    // A secret is no C string: its NULs are kept.
    assert.equal(nu.StoreSecItem('binary', 'a\0b'), 0);
    assert.equal(nu.GetSecItemValue('binary').itemValue, 'a\0b');
  } finally {
    nu.Destroy();
  }
});

// The virtual bus driver's package of the build.
const driverInf = path.join(process.env.NIVRA_BUILD_DIR, 'driver', 'package', 'NivraVUSB.inf');

test('synchronous answers over a world', () => {
  const folder = scratch();
  start(folder, {
    services: { Audiosrv: 'running' },
    displays: [{ name: 'Desk Monitor 27', devicePath: '\\\\?\\DISPLAY#DSK4321#1', width: 2560, height: 1440 }],
    notificationState: 5,
    driverPackage: { inf: driverInf },
    eventLogs: { Application: [
      { source: 'Nivra', type: 'error', eventId: 1000, time: 0, strings: ['crash in Nivra'] },
    ] },
  });
  try {
    assert.deepEqual(nu.GetServiceStatus('Audiosrv'), { status: 4 });
    assert.deepEqual(nu.GetServiceStatus('NoSuchService'), { status: 0 });
    assert.equal(nu.QueryNotificationInfo(), 5);
    const hardware = nu.GetHardwareInfo();
    assert.equal(hardware.displayData.length, 1);
    assert.equal(hardware.displayData[0].name, 'Desk Monitor 27');
    assert.deepEqual(Object.keys(nu.GetApplicationInfo()),
      ['installedAppsForAllUsers', 'installedApps', 'runnableApps', 'appsDefaultDevices']);
    assert.deepEqual(nu.GetCpuArch(), { status: 0, cpuArch: 2 });  // the simulated machine is x64
    const mode = nu.GetPerformanceMode();
    assert.deepEqual(Object.keys(mode.performanceState),
      ['isBatterySaverEnabled', 'currentPowerMode', 'isRunningOnACPower', 'batteryLevelPercentage']);
    assert.equal(typeof mode.performanceState.isRunningOnACPower, 'boolean');
    assert.deepEqual(Object.keys(nu.SetNivraIsPromotedValue(true, '9.9')),
      ['nativeUtilsResultCode', 'registryOperationResultCode']);
    assert.equal(nu.SetNivraIsPromotedValue(true, '9.9').nativeUtilsResultCode, 1);
    assert.deepEqual(Object.keys(nu.GetSystemEventInfo()), ['systemEventData']);
    const reports = path.join(folder, 'reports');
    fs.mkdirSync(reports);
    assert.equal(nu.CollectCrashReportData(reports), 0);
    assert.equal(fs.readFileSync(path.join(reports, 'nivra_error.txt'), 'latin1'),
      'From: Application, EventId: 1, InstanceId: 1000, Source: Nivra, EntryType: Error, Category: 0, '
      + 'Message: crash in Nivra\r\n');
    assert.equal(nu.EnableHardwareUtilizationMonitoring(false, 100), 0);
    // The version of the DriverVer line of the installed package's INF.
    const driverVer = fs.readFileSync(driverInf, 'utf8').match(/^DriverVer\s*=\s*[^,]+,\s*(\S+)/m)[1];
    assert.equal(nu.FetchNivraDriverVersion(), driverVer);
    assert.deepEqual(Object.keys(nu.GetPermissionStatus(2)), ['status', 'permission']);
  } finally {
    nu.Destroy();
  }
});

test('a repeated Initialize keeps logging on', () => {
  const folder = scratch();
  const first = path.join(folder, 'first.log');
  start(folder);
  nu.Initialize(2, first);
  nu.GetDeviceID();
  nu.Destroy();
  // The old facade went before the new one started logging, so the new one logs.
  const text = readLog(first);
  assert.match(text, /API Initialized/);
  assert.match(text, /NativeUtils::GetDeviceId: Returning DeviceId\./);
});

test('no C++ exception leaves a function', () => {
  const probe = require('wz-native-utils-probe');
  assert.throws(() => probe.throwStandard(), { message: 'standard failure' });
  assert.throws(() => probe.throwOther(), { message: 'Unknown native exception' });
  assert.throws(() => probe.throwJavaScript(), { name: 'TypeError', message: 'type failure' });
});
