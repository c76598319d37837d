'use strict';
// A running device manager over the simulated machine: the device lists, a default
// switch, call detection of an application's session, a locked volume, the report
// file and the answers after Destroy.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const sim = require('nivra-sim');
const dm = require('wz-audio-dm');
const { MIC, SPK, tempFolder, config, world, recorder, eventually, runNode } = require('./support/dm');

const folder = tempFolder('session');
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));

const START_MS = 1000;
const END_MS = 1500;
// A released call reaches JavaScript within a few 25 ms ticks of its threshold;
// three thresholds leave seconds for a loaded machine and still catch a late release.
const LATE = 3;

const PHYSICAL = ['mic-usb', 'mic-hs', 'spk-rt', 'spk-hdmi'];

// Starts the device manager on a fresh machine and waits until it monitors every
// endpoint (it registers on its own worker after Initialize returns); the test
// ends it.
async function start() {
  sim.loadWorld(world());
  const clients = recorder();
  const devices = recorder();
  const code = dm.Initialize(config(folder, { start: START_MS, end: END_MS }), clients.callback, devices.callback);
  assert.strictEqual(code, 0);
  await eventually(() => PHYSICAL.every((id) => sim.endpointVolume(id).callbacks === 1), { what: 'monitoring' });
  return { clients, devices };
}

const ids = (list) => list.map((device) => device.id).sort();
const listed = (list, id) => list.find((device) => device.id === id);

test('both device lists arrive with every endpoint, as objects in property order', async (t) => {
  const { devices } = await start();
  t.after(() => dm.Destroy());
  const [, mics] = await devices.until((type) => type === MIC, { what: 'the microphone list' });
  const [, speakers] = await devices.until((type) => type === SPK, { what: 'the speaker list' });
  const nivraMic = mics.find((device) => device.isNivra);
  assert.ok(nivraMic, 'the virtual microphone is listed');
  assert.deepStrictEqual(ids(mics.filter((device) => !device.isNivra)), ['mic-hs', 'mic-usb']);
  assert.deepStrictEqual(ids(speakers.filter((device) => !device.isNivra)), ['spk-hdmi', 'spk-rt']);
  assert.strictEqual(listed(mics, 'mic-usb').isDefault, true);
  assert.strictEqual(listed(mics, 'mic-hs').isDefault, false);
  assert.deepStrictEqual(Object.keys(listed(speakers, 'spk-rt')), [
    'id', 'containerId', 'name', 'interfaceName', 'description', 'modelId', 'manufacturer', 'bus', 'fmt',
    'formFactor', 'isMuted', 'isDefault', 'isNivra', 'isDisabled',
  ]);
  assert.deepStrictEqual(Object.keys(listed(speakers, 'spk-rt').fmt), ['pcmFormat', 'sampleRate', 'channelCount']);
  assert.strictEqual(listed(speakers, 'spk-rt').name, 'Speakers (Realtek)');
  assert.strictEqual(dm.Initialize(config(folder), () => {}, () => {}), 5);
});

test('a default speaker switch sets the multimedia default and lists it', async (t) => {
  const { devices } = await start();
  t.after(() => dm.Destroy());
  await devices.until((type) => type === SPK);
  assert.strictEqual(dm.SetDefaultAudioDevice(SPK, 'spk-hdmi'), 0);
  assert.strictEqual(sim.defaultEndpoint('render', 'multimedia'), 'spk-hdmi');
  const [, speakers] = await devices.until((type, list) => type === SPK && listed(list, 'spk-hdmi')?.isDefault,
    { what: 'the list with the new default' });
  assert.strictEqual(listed(speakers, 'spk-rt').isDefault, false);
  assert.notStrictEqual(dm.SetDefaultAudioDevice(SPK, 'no-such-endpoint'), 0);
});

test('a call on the default microphone is listed after the start threshold and removed after the end one',
  async (t) => {
    const { clients } = await start();
    t.after(() => dm.Destroy());
    const opened = performance.now();
    assert.ok(sim.addSession('mic-usb', { instanceId: 'call-1', pid: 4242, state: 'active' }));
    const [, inCall] = await clients.until((type, list) => type === MIC && list.length === 1,
      { what: 'the call' });
    const startedAfter = performance.now() - opened;
    assert.ok(startedAfter >= START_MS, `not before the start threshold (${startedAfter} ms)`);
    assert.ok(startedAfter < LATE * START_MS, `soon after the start threshold (${startedAfter} ms)`);
    assert.deepStrictEqual(Object.keys(inCall[0]), ['pid', 'actualPids', 'appName', 'appId', 'deviceId', 'appIcon']);
    assert.strictEqual(inCall[0].pid, 4242);
    assert.strictEqual(inCall[0].actualPids, '4242');
    assert.strictEqual(inCall[0].deviceId, 'mic-usb');
    assert.strictEqual(inCall[0].appId, 'CallApp');

    const before = clients.calls.length;
    const ended = performance.now();
    assert.ok(sim.setSessionState('mic-usb', 'call-1', 'inactive'));
    await clients.until((type, list) => type === MIC && list.length === 0 && clients.calls.length > before,
      { what: 'the end of the call' });
    const endedAfter = performance.now() - ended;
    assert.ok(endedAfter >= END_MS, `not before the end threshold (${endedAfter} ms)`);
    assert.ok(endedAfter < LATE * END_MS, `soon after the end threshold (${endedAfter} ms)`);
  });

test('a locked volume is set back after an outside change; a lock that could never act is refused',
  async (t) => {
    const { devices } = await start();
    t.after(() => dm.Destroy());
    await devices.until((type) => type === SPK);
    // Only the working endpoint and the virtual one of its type can be locked.
    assert.strictEqual(dm.PreventVolumeExternalChange(SPK, 'spk-rt', 0.3), 6);
    // The lookup is per type, and only the low byte of the type counts (256 is 0).
    assert.strictEqual(dm.ChangeVolumeMappingDevice(SPK, 'mic-usb'), 6);
    assert.strictEqual(dm.ChangeVolumeMappingDevice(256, 'mic-usb'), 0);
    assert.strictEqual(dm.ChangeVolumeMappingDevice(SPK, 'spk-rt'), 0);
    assert.strictEqual(dm.PreventVolumeExternalChange(SPK, 'spk-hdmi', 0.3), 6);
    assert.strictEqual(dm.PreventVolumeExternalChange(SPK, 'spk-rt', 0.3), 0);
    assert.strictEqual(dm.GetDeviceVolume(SPK, 'spk-rt'), 0.3);

    assert.ok(sim.setEndpointVolume('spk-rt', 0.8, false));
    await eventually(() => Math.abs(sim.endpointVolume('spk-rt').level - 0.3) < 1e-6,
      { what: 'the locked volume' });
    // Unlocked, an outside change stays.
    assert.strictEqual(dm.DisableVolumeChangePrevention(SPK, 'spk-rt', 0.6), 0);
    assert.ok(Math.abs(sim.endpointVolume('spk-rt').level - 0.6) < 1e-6);
    assert.strictEqual(dm.SetDeviceVolume(SPK, 'spk-hdmi', 0.25), 0);
    assert.strictEqual(dm.GetDeviceVolume(SPK, 'spk-hdmi'), 0.25);
    assert.strictEqual(dm.ChangeMuteState(SPK, 'spk-hdmi', true), 0);
    assert.strictEqual(sim.endpointVolume('spk-hdmi').muted, true);
  });

test('the report file holds the service in CR LF lines; a failed write is reported', async (t) => {
  const { devices } = await start();
  t.after(() => dm.Destroy());
  await devices.until((type) => type === SPK);
  assert.strictEqual(dm.CollectReportingData(folder), 0);
  const report = fs.readFileSync(path.join(folder, 'dm_reporting.txt'), 'latin1');
  assert.ok(report.startsWith('--- AudioService ---\r\n'), report.slice(0, 40));
  assert.ok(report.includes('\r\n--- NivraDeviceConfigurator ---\r\nNothing to print at this moment\r\n'));
  assert.doesNotMatch(report, /[^\r]\n/);

  // A file that takes no bytes: the write fails and says so.
  const full = fs.mkdtempSync(path.join(folder, 'full-'));
  fs.symlinkSync('/dev/full', path.join(full, 'dm_reporting.txt'));
  assert.strictEqual(dm.CollectReportingData(full), 1);
});

test('after Destroy the functions answer not initialised again', async () => {
  await start();
  assert.strictEqual(dm.Destroy(), 0);
  assert.strictEqual(dm.Destroy(), 3);
  assert.strictEqual(dm.GetDeviceVolume(SPK, 'spk-rt'), -1);
  assert.strictEqual(dm.SetVolumeMappingMode(SPK, 1), 3);
  // Without the bus driver the manager does not start.
  sim.loadWorld(world({ bus: false }));
  assert.strictEqual(dm.Initialize(config(folder), () => {}, () => {}), 6);
});

// A child script over the test machine: `body` runs after Initialize, with `dm`
// and `cfg` in scope.
function script(body) {
  return `
    const sim = require('nivra-sim');
    sim.loadWorld(${JSON.stringify(JSON.stringify(world()))});
    const dm = require('wz-audio-dm');
    const cfg = ${JSON.stringify(config(folder))};
    let listed = false;
    const onList = (type, list) => {
      if (!listed) { listed = true; console.log('listed', list.length > 0); onFirstList(); }
    };
    if (dm.Initialize(cfg, () => {}, onList) !== 0) process.exit(2);
    ${body}`;
}

test('a script that only listens gets its first device list, and ends once it destroys the manager', () => {
  const run = runNode(script('function onFirstList() { console.log(dm.Destroy()); }'));
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(run.signal, null);
  assert.deepStrictEqual(run.stdout.trim().split('\n').slice(-2), ['listed true', '0']);
});

test('a script that destroys the manager at once ends', () => {
  const run = runNode(script('function onFirstList() {} console.log(dm.Destroy());'));
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(run.signal, null);
  assert.strictEqual(run.stdout.trim().split('\n').at(-1), '0');
});

test('a script that exits without Destroy ends cleanly, the manager destroyed on its way out', () => {
  const logPath = config(folder).logPath;
  fs.rmSync(logPath, { force: true });
  const run = runNode(script('function onFirstList() { process.exit(0); }'));
  assert.strictEqual(run.status, 0, run.stderr);
  assert.strictEqual(run.signal, null);
  assert.match(fs.readFileSync(logPath, 'utf8'), /NivraAudioDMApi::Destroy\(\)\. API destroyed\./);
});
