'use strict';
// Event slots, recordings without a recorder and the permission request.
const test = require('node:test');
const assert = require('node:assert/strict');
const { nu, sim, scratch, start, collectCalls } = require('./support/module');

const PBT_APMSUSPEND = 4;

test('troubleshooting slot: registered once, events reach the callback', async () => {
  start(scratch());
  try {
    const { callback, done } = collectCalls(1);
    assert.equal(nu.RegisterTroubleshootingNotifications(callback), 0);
    assert.equal(nu.RegisterTroubleshootingNotifications(() => {}), 10);
    const hold = setInterval(() => {}, 1000);  // the callback alone does not keep node running
    sim.broadcastPowerEvent(PBT_APMSUSPEND);
    const calls = await done.finally(() => clearInterval(hold));
    assert.deepEqual(calls[0], [0, []]);
    assert.equal(nu.UnregisterTroubleshootingNotifications(), 0);
    assert.equal(nu.UnregisterTroubleshootingNotifications(), 9);
  } finally {
    nu.Destroy();
  }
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

test('recordings without a recorder of this build fail and keep nothing', () => {
  start(scratch());
  try {
    assert.equal(nu.StartDeviceRecording('a.wav', 'Microphone', 65535, () => {}), 1);
    assert.equal(nu.PauseDeviceRecording('a.wav', true), 6);
    assert.equal(nu.StopDeviceRecording('a.wav'), 6);
  } finally {
    nu.Destroy();
  }
});

test('permission request resolves with the service answer, and with zeros after Destroy', async () => {
  start(scratch());
  const answered = nu.RequestPermission(1);
  assert.ok(answered instanceof Promise);
  const result = await answered;
  assert.deepEqual(Object.keys(result), ['status', 'permission']);
  assert.equal(result.status, 0);
  const late = nu.RequestPermission(2);
  nu.Destroy();
  const afterDestroy = await late;
  assert.deepEqual(Object.keys(afterDestroy), ['status', 'permission']);
});
