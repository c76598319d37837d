'use strict';
// Helpers of the device manager's node tests: folders, the configuration, worlds of
// the simulated machine, and a recorder of callback calls that a test can wait on
// (an initialised manager keeps node's event loop alive until Destroy).
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const MIC = 0;
const SPK = 1;

function tempFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `wz-audio-dm-${name}-`));
}

function config(folder, { start = 250, end = 1000, logLevel = 0 } = {}) {
  return {
    logLevel,
    logPath: path.join(folder, 'dm.log'),
    startStreamEventsDelayThreshold: start,
    endStreamEventsDelayThreshold: end,
  };
}

// The virtual bus driver's package of the build: the bus interface that the device
// manager holds open, and the virtual audio device on its child.
const buildDir = process.env.NIVRA_BUILD_DIR || path.join(__dirname, '..', '..', '..', '..', '..', 'build', 'default');
const driverPackage = path.join(buildDir, 'driver', 'package', 'NivraVUSB.inf');

// A machine with two endpoints of each flow besides the virtual device's, and an
// application process that can open sessions; without the driver package when
// `bus` is false.
function world({ endpoints = [], bus = true } = {}) {
  return {
    ...(bus ? { driverPackage: { inf: driverPackage } } : {}),
    endpoints: [
      { id: 'mic-usb', name: 'Microphone (USB Audio)', flow: 'capture', default: true, volume: 0.5 },
      { id: 'mic-hs', name: 'Headset Microphone (Bluetooth)', flow: 'capture', volume: 0.5 },
      { id: 'spk-rt', name: 'Speakers (Realtek)', flow: 'render', default: true, volume: 0.4 },
      { id: 'spk-hdmi', name: 'Monitor (HDMI)', flow: 'render', volume: 0.4 },
      ...endpoints,
    ],
    virtualDevice: {
      speaker: { id: 'spk-nivra', name: 'Speakers (Nivra Audio)', volume: 0.4 },
      microphone: { id: 'mic-nivra', name: 'Microphone (Nivra Audio)', volume: 0.5 },
    },
    processes: [{ pid: 4242, image: 'C:\\Apps\\CallApp.exe' }],
  };
}

function runNode(script, { timeoutMs = 30000, env = {} } = {}) {
  const result = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: timeoutMs,
  });
  return { status: result.status, signal: result.signal, stdout: result.stdout, stderr: result.stderr };
}

// Keeps every call of `callback`; until(predicate) resolves with the first call
// (oldest first) whose arguments satisfy it, past or future.
function recorder() {
  const calls = [];
  const waiting = [];
  const callback = (...args) => {
    calls.push(args);
    for (const wait of [...waiting]) {
      if (wait.predicate(...args)) wait.settle(args);
    }
  };
  const until = (predicate, { timeoutMs = 15000, what = 'the call' } = {}) => {
    const found = calls.find((args) => predicate(...args));
    if (found) return Promise.resolve(found);
    return new Promise((resolve, reject) => {
      const wait = { predicate };
      const timer = setTimeout(() => {
        waiting.splice(waiting.indexOf(wait), 1);
        reject(new Error(`${what} did not arrive; ${calls.length} calls came`));
      }, timeoutMs);
      wait.settle = (args) => {
        clearTimeout(timer);
        waiting.splice(waiting.indexOf(wait), 1);
        resolve(args);
      };
      waiting.push(wait);
    });
  };
  return { calls, callback, until };
}

// Resolves once check() holds, looking again every few milliseconds.
async function eventually(check, { timeoutMs = 15000, what = 'the state' } = {}) {
  const deadline = Date.now() + timeoutMs;
  while (!check()) {
    if (Date.now() > deadline) throw new Error(`${what} was not reached`);
    await new Promise((resolve) => setTimeout(resolve, 5));
  }
}

module.exports = { MIC, SPK, tempFolder, config, world, runNode, recorder, eventually };
