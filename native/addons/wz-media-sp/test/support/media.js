'use strict';
// What the media addon's tests share: a fresh folder per test file, the
// configuration of Initialize, the log file's lines, child node processes and the
// records that JavaScript hands to the addon.
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { spawnSync } = require('node:child_process');

const repoRoot = path.resolve(__dirname, '../../../../..');
const buildDir = process.env.NIVRA_BUILD_DIR || path.join(repoRoot, 'build/default');
const trainedModel = path.join(repoRoot, 'tools/train-nc/models/noise-cancellation-trained.qef');

function tempFolder(name) {
  return fs.mkdtempSync(path.join(os.tmpdir(), `wz-media-sp-${name}-`));
}

// Logs at trace level into `folder`/media.log; the trained model is the SDK model "nc".
function initConfig(folder, { logLevel = 0 } = {}) {
  return {
    logLevel,
    logPath: path.join(folder, 'media.log'),
    modelsDir: path.dirname(trainedModel) + path.sep,
    sdkModels: [{ type: 0, name: 'nc', path: path.basename(trainedModel) }],
    workingDir: folder,
  };
}

// The text of each log line, without the time, thread and level columns, with its
// one-letter level: [{ level: 'E', text }].
function logLines(file) {
  if (!fs.existsSync(file)) return [];
  return fs.readFileSync(file, 'utf8').split(/\r?\n/).flatMap((line) => {
    const match = /^\[[^\]]*\]:\[\d+\]:\[(\w)\]: (.*)$/.exec(line);
    return match ? [{ level: match[1], text: match[2] }] : [];
  });
}

// Runs `script` in a new node process that sees the addons; answers its exit status
// and output. The process must end on its own within `timeoutMs`.
function runNode(script, { timeoutMs = 30000, env = {} } = {}) {
  const result = spawnSync(process.execPath, ['-e', script], {
    env: { ...process.env, ...env },
    encoding: 'utf8',
    timeout: timeoutMs,
  });
  return { status: result.status, signal: result.signal, stdout: result.stdout, stderr: result.stderr };
}

function frameSpec(rate = 32000, { format = 1, channels = 1, duration = 10 } = {}) {
  return { sampleSpec: { format, rate, channels }, duration };
}

function graphSpec(id, { parameters = {}, callbacks = {} } = {}) {
  return {
    id,
    parameters: Object.entries(parameters).map(([name, value]) => ({ name, value })),
    callbacks: Object.entries(callbacks).map(([name, callback]) => ({ name, callback })),
  };
}

function processor(id, type, { suspended = false, parameters = {}, callbacks = {} } = {}) {
  return { id, type, suspended, ...graphSpec(id, { parameters, callbacks }) };
}

const MediaType = { NivraAudioDevice: 0, SystemAudioDevice: 1, ProcessLoopback: 2, DeviceLoopback: 3, Generator: 4 };
const ProcessorType = { NC: 0, AEC_MON: 1, AEC_PROC: 2, FILE_REC: 3, ASR: 4, VOL: 5, STREAM_REC: 7, STREAM_STATS: 8 };

function media(type, id = '', name = '') {
  return { id, name, type };
}

module.exports = {
  repoRoot, buildDir, trainedModel, tempFolder, initConfig, logLines, runNode,
  frameSpec, graphSpec, processor, media, MediaType, ProcessorType,
};
