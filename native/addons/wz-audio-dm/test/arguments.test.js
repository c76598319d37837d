'use strict';
// Loading, every argument check with its TypeError text, and what the functions
// answer before Initialize.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { MIC, SPK, tempFolder, config, runNode } = require('./support/dm');

test('loading prints the init line once and offers the 12 functions in order', () => {
  const run = runNode(`
    const m = require('wz-audio-dm');
    console.log(JSON.stringify(Object.getOwnPropertyNames(m).map((k) => [k, typeof m[k]])));`);
  assert.strictEqual(run.status, 0, run.stderr);
  const [initLine, exports] = run.stdout.trim().split('\n');
  assert.strictEqual(initLine, '[Native-addons] AudioDM::Init');
  assert.deepStrictEqual(JSON.parse(exports), [
    'Initialize', 'Destroy', 'SetDefaultAudioDevice', 'ConfigureNivraDevice', 'ChangeMuteState',
    'SetDeviceVolume', 'GetDeviceVolume', 'CollectReportingData', 'ChangeVolumeMappingDevice',
    'SetVolumeMappingMode', 'PreventVolumeExternalChange', 'DisableVolumeChangePrevention',
  ].map((name) => [name, 'function']));
});

const dm = require('wz-audio-dm');
const folder = tempFolder('arguments');
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));
const cfg = config(folder);
const cb = () => {};
const spec = { format: 1, rate: 48000, channels: 2 };

// [call, TypeError text]; each is refused before anything else happens.
const refused = [
  [() => dm.Initialize(cfg, cb), 'Wrong number of arguments of Initialize'],
  [() => dm.Initialize('cfg', cb, cb), 'Wrong arguments'],
  [() => dm.Initialize(cfg, cb, {}), 'Wrong arguments'],
  [() => dm.Initialize({ logLevel: 2 }, cb, cb), 'Wrong configuration properties'],
  [() => dm.Initialize({ logLevel: 2, logPath: cfg.logPath }, cb, cb), 'Wrong type of configuration properties'],
  [() => dm.Initialize({ ...cfg, logLevel: '2' }, cb, cb), 'Wrong type of configuration properties'],
  [() => dm.Initialize({ ...cfg, endStreamEventsDelayThreshold: '1' }, cb, cb),
    'Wrong type of configuration properties'],
  [() => dm.Initialize({ ...cfg, logLevel: 7 }, cb, cb), 'Wrong log level'],
  [() => dm.Initialize({ ...cfg, logLevel: -1 }, cb, cb), 'Wrong log level'],
  [() => dm.SetDefaultAudioDevice(MIC), 'Wrong number of arguments of SetDefaultAudioDevice'],
  [() => dm.SetDefaultAudioDevice('0', 'id'), 'Wrong argument 1 of SetDefaultAudioDevice'],
  [() => dm.SetDefaultAudioDevice(MIC, 1), 'Wrong argument 2 of SetDefaultAudioDevice'],
  [() => dm.ConfigureNivraDevice(MIC), 'Wrong number of arguments of ConfigureNivraDevice'],
  [() => dm.ConfigureNivraDevice(MIC, false), 'Wrong arguments'],
  [() => dm.ConfigureNivraDevice(MIC, 'yes', {}), 'Wrong arguments'],
  [() => dm.ConfigureNivraDevice(MIC, true, spec), 'Wrong number of arguments of ConfigureNivraDevice (show)'],
  [() => dm.ConfigureNivraDevice(MIC, true, spec, 'cb'), 'Wrong arguments (show)'],
  [() => dm.ConfigureNivraDevice(MIC, true, { format: 1, channels: 2 }, cb), 'Wrong sampleSpec properties'],
  [() => dm.ConfigureNivraDevice(MIC, true, { ...spec, rate: '48000' }, cb), 'Wrong type of sampleSpec properties'],
  [() => dm.ConfigureNivraDevice(MIC, true, { ...spec, format: 2 }, cb), 'Wrong audio sample format'],
  [() => dm.ConfigureNivraDevice(MIC, true, { ...spec, channels: 0 }, cb), 'Wrong number of channels'],
  [() => dm.ConfigureNivraDevice(MIC, true, { ...spec, channels: 256 }, cb), 'Wrong number of channels'],
  [() => dm.ChangeMuteState(MIC, 'id'), 'Wrong number of arguments of ChangeMuteStateNapi'],
  [() => dm.ChangeMuteState(null, 'id', true), 'Wrong argument 1 of ChangeMuteState'],
  [() => dm.ChangeMuteState(MIC, 2, true), 'Wrong argument 2 of ChangeMuteState'],
  [() => dm.ChangeMuteState(MIC, 'id', 1), 'Wrong argument 3 of ChangeMuteState'],
  [() => dm.SetDeviceVolume(MIC, 'id'), 'Wrong number of arguments of SetDeviceVolumeNapi'],
  [() => dm.SetDeviceVolume({}, 'id', 0.5), 'Wrong argument 1 of SetDeviceVolumeNapi'],
  [() => dm.SetDeviceVolume(MIC, null, 0.5), 'Wrong argument 2 of SetDeviceVolumeNapi'],
  [() => dm.SetDeviceVolume(MIC, 'id', '0.5'), 'Wrong argument 3 of SetDeviceVolumeNapi'],
  [() => dm.GetDeviceVolume(MIC), 'Wrong number of arguments of GetDeviceVolumeNapi'],
  [() => dm.GetDeviceVolume('x', 'id'), 'Wrong argument 1 of GetDeviceVolumeNapi'],
  [() => dm.GetDeviceVolume(MIC, 3), 'Wrong argument 2 of GetDeviceVolumeNapi'],
  [() => dm.CollectReportingData(folder, folder), 'Wrong number of arguments'],
  [() => dm.CollectReportingData(1), 'Wrong argument type'],
  [() => dm.CollectReportingData(''), 'Wrong reportingFolder'],
  [() => dm.ChangeVolumeMappingDevice(MIC), 'Wrong number of arguments of ChangeVolumeMappingDeviceNapi'],
  [() => dm.ChangeVolumeMappingDevice(true, 'id'), 'Wrong argument 1 of ChangeVolumeMappingDeviceNapi'],
  [() => dm.ChangeVolumeMappingDevice(MIC, 0), 'Wrong argument 2 of ChangeVolumeMappingDeviceNapi'],
  [() => dm.SetVolumeMappingMode(MIC), 'Wrong number of arguments of SetVolumeMappingModeNapi'],
  [() => dm.SetVolumeMappingMode(MIC, '1'), 'Wrong argument 2 of SetVolumeMappingModeNapi'],
  [() => dm.PreventVolumeExternalChange(MIC, 'id'), 'Wrong number of arguments of PreventVolumeExternalChange'],
  [() => dm.PreventVolumeExternalChange('0', 'id', 0.5), 'Wrong argument 1 of PreventVolumeExternalChange'],
  [() => dm.PreventVolumeExternalChange(MIC, [], 0.5), 'Wrong argument 2 of PreventVolumeExternalChange'],
  [() => dm.PreventVolumeExternalChange(MIC, 'id', null), 'Wrong argument 3 of PreventVolumeExternalChange'],
  [() => dm.PreventVolumeExternalChange(MIC, 'id', 1.5), 'Invalid volume: 1.5, Allowed rang [0, 1]'],
  [() => dm.PreventVolumeExternalChange(MIC, 'id', -0.5), 'Invalid volume: -0.5, Allowed rang [0, 1]'],
  [() => dm.DisableVolumeChangePrevention(MIC), 'Wrong number of arguments of DisableVolumeChangePrevention'],
  [() => dm.DisableVolumeChangePrevention('0', 'id', 0.5), 'Wrong argument 1 of DisableVolumeChangePrevention'],
  [() => dm.DisableVolumeChangePrevention(MIC, 1, 0.5), 'Wrong argument 2 of DisableVolumeChangePrevention'],
  [() => dm.DisableVolumeChangePrevention(MIC, 'id', 'a'), 'Wrong argument 3 of DisableVolumeChangePrevention'],
  [() => dm.DisableVolumeChangePrevention(MIC, 'id', 2), 'Invalid volume: 2, Allowed rang [0, 1]'],
  // Strings that become C strings: one with a NUL in it would name another device,
  // file or folder.
  [() => dm.Initialize({ ...cfg, logPath: `${cfg.logPath}\0x` }, cb, cb), 'Wrong type of configuration properties'],
  [() => dm.SetDefaultAudioDevice(MIC, 'mic-usb\0x'), 'Wrong argument 2 of SetDefaultAudioDevice'],
  [() => dm.ChangeMuteState(MIC, 'mic-usb\0x', true), 'Wrong argument 2 of ChangeMuteState'],
  [() => dm.SetDeviceVolume(MIC, 'mic-usb\0x', 0.5), 'Wrong argument 2 of SetDeviceVolumeNapi'],
  [() => dm.GetDeviceVolume(MIC, 'mic-usb\0x'), 'Wrong argument 2 of GetDeviceVolumeNapi'],
  [() => dm.CollectReportingData(`${folder}\0x`), 'Wrong argument type'],
  [() => dm.ChangeVolumeMappingDevice(MIC, 'mic-usb\0x'), 'Wrong argument 2 of ChangeVolumeMappingDeviceNapi'],
  [() => dm.PreventVolumeExternalChange(MIC, 'mic-usb\0x', 0.5), 'Wrong argument 2 of PreventVolumeExternalChange'],
  [() => dm.DisableVolumeChangePrevention(MIC, 'mic-usb\0x', 0.5),
    'Wrong argument 2 of DisableVolumeChangePrevention'],
];

test('every refused call throws its TypeError', () => {
  for (const [call, text] of refused) {
    assert.throws(call, (error) => error instanceof TypeError && error.message === text, `${call} → ${text}`);
  }
  assert.throws(() => dm.SetVolumeMappingMode('0', 1), TypeError);
});

test('before Initialize the functions answer not initialised', () => {
  const answers = [
    [() => dm.Destroy(), 3],
    [() => dm.SetDefaultAudioDevice(MIC, 'id'), 3],
    // Unloading needs no sample spec beyond an object; a load spec at its bounds passes.
    [() => dm.ConfigureNivraDevice(MIC, false, {}), 3],
    [() => dm.ConfigureNivraDevice(256, true, { format: 0, rate: 1, channels: 255 }, cb), 3],
    [() => dm.ChangeMuteState(SPK, 'id', true), 3],
    [() => dm.SetDeviceVolume(SPK, 'id', 3), 3],
    [() => dm.GetDeviceVolume(SPK, 'id'), -1],
    [() => dm.ChangeVolumeMappingDevice(SPK, 'id'), 3],
    [() => dm.SetVolumeMappingMode(SPK, 1), 3],
    [() => dm.PreventVolumeExternalChange(SPK, 'id', 0), 3],
    [() => dm.PreventVolumeExternalChange(SPK, 'id', 1), 3],
    [() => dm.DisableVolumeChangePrevention(SPK, 'id', 1), 0],
  ];
  for (const [call, answer] of answers) {
    assert.strictEqual(call(), answer, `${call}`);
  }
});

test('a report before Initialize is an empty file', () => {
  const report = path.join(folder, 'dm_reporting.txt');
  fs.writeFileSync(report, 'old contents');
  assert.strictEqual(dm.CollectReportingData(folder), 0);
  assert.strictEqual(fs.readFileSync(report, 'utf8'), '');
  assert.strictEqual(dm.CollectReportingData(path.join(folder, 'no-such-folder')), 1);
});
