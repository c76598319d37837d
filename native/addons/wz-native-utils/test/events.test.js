'use strict';
// Event slots, recordings without a recorder and the permission request.
const test = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const { nu, sim, testFiles, scratch, start, collectCalls } = require('./support/module');

const PBT_APMSUSPEND = 4;

test('troubleshooting slot: registered once, events reach the callback', async () => {
  start(scratch());
  try {
    const { callback, done } = collectCalls(1);
    assert.equal(nu.RegisterTroubleshootingNotifications(callback), 0);
    assert.equal(nu.RegisterTroubleshootingNotifications(() => {}), 10);
    sim.broadcastPowerEvent(PBT_APMSUSPEND);
    const calls = await done;
    assert.deepEqual(calls[0], [0, []]);
    assert.equal(nu.UnregisterTroubleshootingNotifications(), 0);
    assert.equal(nu.UnregisterTroubleshootingNotifications(), 9);
  } finally {
    nu.Destroy();
  }
});

// A child script with the module initialised over a fresh profile; `body` follows.
function runScript(body, env = {}) {
  const folder = scratch();
  const world = { userProfile: path.join(folder, 'profile'), trustedRoots: [path.join(testFiles, 'ca.pem')] };
  const script = `
    const nu = require('wz-native-utils');
    const sim = require('nivra-sim');
    sim.loadWorld(${JSON.stringify(world)});
    nu.Initialize(1, ${JSON.stringify(path.join(folder, 'native-utils.log'))});
    ${body}`;
  const run = spawnSync(process.execPath, ['-e', script],
    { encoding: 'utf8', timeout: 30000, env: { ...process.env, ...env } });
  return { status: run.status, signal: run.signal, lines: run.stdout.trim().split('\n'), stderr: run.stderr };
}

test('a registered slot keeps a script that only listens running until Destroy', () => {
  const listening = runScript(`
    nu.RegisterTroubleshootingNotifications((event) => { console.log('event', event); nu.Destroy(); });
    sim.broadcastPowerEvent(${PBT_APMSUSPEND});`);
  assert.equal(listening.signal, null);
  assert.equal(listening.status, 0, listening.stderr);
  assert.deepEqual(listening.lines.filter((line) => line.startsWith('event')), ['event 0']);
  // Destroyed at once: nothing holds the script.
  const destroyed = runScript(`
    nu.RegisterTroubleshootingNotifications(() => console.log('event'));
    nu.StartAppControl(() => {});
    console.log('destroyed', nu.Destroy());`);
  assert.equal(destroyed.signal, null);
  assert.equal(destroyed.status, 0, destroyed.stderr);
  assert.ok(destroyed.lines.includes('destroyed null'), destroyed.lines.join('\n'));
});

test('process monitoring: a matching start reaches the callback, stop always empties the slot', async () => {
  start(scratch());
  try {
    const { callback, done } = collectCalls(1, { timeoutMs: 20000 });
    assert.equal(nu.StartProcessMonitoring('meeting.exe,--call', callback), 0);
    assert.equal(nu.StartProcessMonitoring('x', () => {}), 10);
    // The subscription is made on the monitor's own thread: processes start until
    // one is seen (each a new process, so each is a start).
    let pid = 4242;
    const starts = setInterval(() => sim.addProcess(pid++, 'C:\\Apps\\meeting.exe', false, 'C:\\Apps\\meeting.exe --call 7'), 100);
    const calls = await done.finally(() => clearInterval(starts));
    assert.deepEqual(calls[0], [{ commandLine: 'C:\\Apps\\meeting.exe --call 7' }]);
    assert.equal(nu.StopProcessMonitoring(), 0);
    assert.equal(nu.StartProcessMonitoring('x', () => {}), 0);  // the slot was emptied
    nu.StopProcessMonitoring();
  } finally {
    nu.Destroy();
  }
});

test('application control slot', () => {
  start(scratch());
  try {
    assert.equal(nu.StartAppControl(() => {}), 0);
    assert.equal(nu.StartAppControl(() => {}), 10);
    assert.equal(nu.StopAppControl(), 0);
    assert.equal(nu.StartAppControl(() => {}), 0);
  } finally {
    nu.Destroy();
  }
});

test('recordings by file path: one per path, stopped once, the WAV file written', async () => {
  const folder = scratch();
  start(folder, {
    endpoints: [{ id: '{0.0.1.00000000}.{mic}', name: 'Demo Microphone', flow: 'capture', default: true,
                  format: { type: 'pcm', bits: 16, rate: 16000, channels: 1 }, source: { generator: 'sine' } }],
  });
  const wav = path.join(folder, 'mic.wav');
  try {
    assert.equal(nu.StartDeviceRecording(wav, '', 5, () => {}), 0);
    assert.equal(nu.StartDeviceRecording(wav, '', 5, () => {}), 5);
    assert.equal(nu.PauseDeviceRecording(path.join(folder, 'other.wav'), true), 6);
    // Audio arrives on the device's own clock: wait until the file holds some.
    const deadline = Date.now() + 10000;
    while ((!fs.existsSync(wav) || fs.statSync(wav).size <= 44) && Date.now() < deadline) {
      await new Promise((resolve) => setImmediate(resolve));
    }
    assert.equal(nu.StopDeviceRecording(wav), 0);
    assert.equal(nu.StopDeviceRecording(wav), 6);
    const bytes = fs.readFileSync(wav);
    assert.equal(bytes.subarray(0, 4).toString(), 'RIFF');
    assert.ok(bytes.length > 44);
    // A device that does not exist: the recorder's failure, and nothing kept.
    assert.notEqual(nu.StartDeviceRecording(path.join(folder, 'none.wav'), 'No Such Device', 5, () => {}), 0);
    assert.equal(nu.StopDeviceRecording(path.join(folder, 'none.wav')), 6);
  } finally {
    nu.Destroy();
  }
});

test('permission request resolves with the service answer, and with zeros after Destroy', async () => {
  start(scratch());
  const answered = nu.RequestPermission(1);
  assert.ok(answered instanceof Promise);
  assert.deepEqual(await answered, { status: 0, permission: 1 });  // granted
  nu.Destroy();
  // The only pool thread waits on a pipe that opens after Destroy, so the worker
  // finds no facade.
  const pipe = path.join(scratch(), 'after-destroy');
  assert.equal(spawnSync('mkfifo', [pipe]).status, 0);
  const late = runScript(`
    const fs = require('node:fs');
    fs.open(${JSON.stringify(pipe)}, 'r', (error, fd) => { if (!error) fs.close(fd, () => {}); });
    const late = nu.RequestPermission(2);
    nu.Destroy();
    fs.closeSync(fs.openSync(${JSON.stringify(pipe)}, 'w'));
    late.then((answer) => console.log('answer', JSON.stringify(answer)));`, { UV_THREADPOOL_SIZE: '1' });
  assert.equal(late.status, 0, late.stderr);
  assert.deepEqual(late.lines.filter((line) => line.startsWith('answer')), ['answer {"status":0,"permission":0}']);
});

test('a facade user still running at Destroy does not outlive it: the next session keeps its log', () => {
  // The probe is a copy of the module with a slow facade user, as a permission
  // request that is still running.
  const probe = require('wz-native-utils-probe');
  const folder = scratch();
  sim.loadWorld({ userProfile: path.join(folder, 'profile') });
  probe.Initialize(1, path.join(folder, 'first.log'));
  probe.holdFacade();
  probe.Destroy();
  const second = path.join(folder, 'second.log');
  probe.Initialize(1, second);
  probe.joinHolder();
  probe.GetCertificate(path.join(folder, 'missing.exe'));
  probe.Destroy();
  assert.match(fs.readFileSync(second, 'utf8'), /File not found: .*missing\.exe/);
});
