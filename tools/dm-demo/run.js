'use strict';
// The device manager at work on a simulated machine:
//
//   NIVRA_SIM_WORLD=tools/dm-demo/world.json node tools/dm-demo/run.js
//
// prints both device lists, a call application's microphone stream appearing
// and ending, a switch of the default speaker and a volume lock setting an
// outside change back. The build folder is build/default unless NIVRA_BUILD_DIR
// names another; the world needs an endpoint of each flow, an application process
// (pid 4242 unless NIVRA_DEMO_PID says otherwise) and the virtual bus driver's
// package of the build ("driverPackage", which world.json takes from build/default).
const path = require('node:path');
const os = require('node:os');
const fs = require('node:fs');

const buildDir = process.env.NIVRA_BUILD_DIR || path.join(__dirname, '..', '..', 'build', 'default');
const modules = path.join(buildDir, 'node_modules');
const dm = require(path.join(modules, 'wz-audio-dm'));
const sim = require(path.join(modules, 'nivra-sim'));

const MIC = 0;
const SPK = 1;
const TYPE = ['microphone', 'speaker'];
const appPid = Number(process.env.NIVRA_DEMO_PID || 4242);
const START_MS = 250;
const END_MS = 1000;

// The latest list of each type, and waits for lists and clients that satisfy a check.
const lists = { [MIC]: [], [SPK]: [] };
const waits = [];
function settle(kind, type, list) {
  for (const wait of [...waits]) {
    if (wait.kind === kind && wait.check(type, list)) {
      waits.splice(waits.indexOf(wait), 1);
      clearTimeout(wait.timer);
      wait.resolve(list);
    }
  }
}
function next(kind, check, what) {
  return new Promise((resolve, reject) => {
    const wait = { kind, check, resolve };
    wait.timer = setTimeout(() => reject(new Error(`no ${what} within 15 s`)), 15000);
    waits.push(wait);
  });
}
const wait = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function printList(type, list) {
  console.log(`${TYPE[type]}s:`);
  for (const device of list) {
    const marks = [device.isDefault && 'default', device.isNivra && 'virtual', device.isDisabled && 'disabled']
      .filter(Boolean).join(', ');
    console.log(`  ${device.id}  "${device.name}"${marks ? `  (${marks})` : ''}`);
  }
}

async function main() {
  const logFolder = fs.mkdtempSync(path.join(os.tmpdir(), 'dm-demo-'));
  const config = {
    logLevel: 2, logPath: path.join(logFolder, 'dm.log'),
    startStreamEventsDelayThreshold: START_MS, endStreamEventsDelayThreshold: END_MS,
  };
  const onClients = (type, clients) => {
    const names = clients.map((c) => `${c.appName} (pid ${c.pid}) on ${c.deviceId}`).join(', ');
    console.log(`[calls] ${TYPE[type]}: ${names || 'none'}`);
    settle('clients', type, clients);
  };
  const onDevices = (type, list) => {
    lists[type] = list;
    settle('devices', type, list);
  };
  const firstMics = next('devices', (type) => type === MIC, 'microphone list');
  const firstSpeakers = next('devices', (type) => type === SPK, 'speaker list');
  const code = dm.Initialize(config, onClients, onDevices);
  if (code !== 0) throw new Error(`Initialize answered ${code} (does the world install the driver package?)`);
  printList(MIC, await firstMics);
  printList(SPK, await firstSpeakers);

  const mic = lists[MIC].find((d) => d.isDefault && !d.isNivra);
  console.log(`\nA call application opens a stream on ${mic.id} ...`);
  const inCall = next('clients', (type, clients) => type === MIC && clients.length > 0, 'call');
  sim.addSession(mic.id, { instanceId: 'demo-call', pid: appPid, state: 'active' });
  await inCall;
  console.log('... and ends it.');
  const ended = next('clients', (type, clients) => type === MIC && clients.length === 0, 'end of the call');
  sim.setSessionState(mic.id, 'demo-call', 'inactive');
  await ended;

  const other = lists[SPK].find((d) => !d.isDefault && !d.isNivra);
  console.log(`\nDefault speaker switched to ${other.id}: ${dm.SetDefaultAudioDevice(SPK, other.id)}`);
  printList(SPK, await next('devices', (type, list) => type === SPK && list.some((d) => d.id === other.id && d.isDefault),
    'speaker list with the new default'));

  console.log(`\nVolume of ${other.id} locked at 0.3: ${dm.ChangeVolumeMappingDevice(SPK, other.id)}, ` +
    `${dm.PreventVolumeExternalChange(SPK, other.id, 0.3)}`);
  sim.setEndpointVolume(other.id, 0.9, false);
  console.log(`another application sets it to 0.9; the manager sets it back:`);
  for (let i = 0; i < 300 && Math.abs(sim.endpointVolume(other.id).level - 0.3) > 1e-6; ++i) await wait(10);
  console.log(`  volume now ${dm.GetDeviceVolume(SPK, other.id)}`);
  dm.DisableVolumeChangePrevention(SPK, other.id, 0.5);
  console.log(`lock released, volume ${dm.GetDeviceVolume(SPK, other.id)}`);

  dm.Destroy();
  fs.rmSync(logFolder, { recursive: true, force: true });
}

main().catch((error) => {
  console.error(error.message);
  process.exitCode = 1;
});
