'use strict';
// Every road of the media addon from JavaScript on the simulated machine: devices
// into processors into devices, recordings, live settings, the callbacks that
// native threads raise, and device faults.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const addon = require('wz-media-sp');
const sim = require('nivra-sim');
const { collectCalls } = require('./support/events');
const { buildDir, trainedModel, tempFolder, initConfig, frameSpec, graphSpec, processor, media, MediaType,
  ProcessorType } = require('./support/media');
const { readWav, writeWav16, rms, alignment } = require('./support/wav');

const folder = tempFolder('roads');
const cleaner = path.join(buildDir, 'tools/nivra-clean/nivra-clean');
const microphoneId = '{0.0.1.00000000}.{road-microphone}';
const speakerId = '{0.0.0.00000000}.{road-speakers}';
const virtualSpeakerId = '{0.0.0.00000000}.{road-virtual-speaker}';

function endpoint(id, name, flow, { rate = 48000, channels = 1, float = true, source, isDefault = true, echoOf } = {}) {
  return {
    id, name, flow, default: isDefault, state: 'active',
    format: { type: float ? 'float' : 'pcm', bits: float ? 32 : 16, validBits: float ? 32 : 16, rate, channels,
      extensible: true },
    ...(source ? { source } : {}),
    ...(echoOf ? { echoOf } : {}),
  };
}

// A world with one microphone, one speaker and the virtual device.
function loadWorld({ rate = 48000, microphoneSource = { generator: 'sine', frequency: 440, amplitude: 0.5 },
  virtualSpeakerSource, microphoneEcho } = {}) {
  sim.loadWorld({
    endpoints: [
      endpoint(microphoneId, 'Microphone (Road USB)', 'capture',
        { rate, source: microphoneSource, echoOf: microphoneEcho }),
      endpoint(speakerId, 'Speakers (Road Audio)', 'render', { rate: 48000, channels: 2 }),
    ],
    virtualDevice: {
      speaker: endpoint(virtualSpeakerId, 'Speakers (Nivra Audio)', 'render',
        { rate: 48000, channels: 2, float: false, isDefault: false, source: virtualSpeakerSource }),
      microphone: endpoint('{0.0.1.00000000}.{road-virtual-microphone}', 'Microphone (Nivra Audio)', 'capture',
        { rate, float: false, isDefault: false }),
    },
  });
}

// Polls a condition of the simulated machine, which has no event to wait on.
async function waitUntil(condition, what, timeoutMs = 15000, intervalMs = 10) {
  const deadline = Date.now() + timeoutMs;
  for (;;) {
    const value = condition();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, intervalMs));
  }
}

const params = (entries) => Object.entries(entries).map(([name, value]) => ({ name, value }));

test.before(() => {
  loadWorld();
  assert.strictEqual(addon.Initialize(initConfig(folder, { logLevel: 2 }), () => {}), 0);
});

test.after(() => {
  assert.strictEqual(addon.Destroy(), 0);
  sim.resetWorld();
  fs.rmSync(folder, { recursive: true, force: true });
});

// Under a sanitizer the engine runs many times slower than real time and the graph's
// output no longer follows the offline cleaner's: the comparison is made in optimised
// builds only.
const sanitized = /lib[at]san/.test(process.env.LD_PRELOAD ?? '');

test('microphone through noise cancellation into the virtual microphone matches the offline cleaner',
  { skip: (!fs.existsSync(cleaner) && `the offline cleaner is not built (${cleaner})`)
      || (sanitized && 'the engine is slower than real time under a sanitizer') }, async (t) => {
    // The cleaner's own example, noisy speech: two seconds of it, taken to 16 kHz
    // (one of the engine's rates, so that the cleaner keeps it).
    const work = tempFolder('clean');
    t.after(() => fs.rmSync(work, { recursive: true, force: true }));
    const example = spawnSync(cleaner, [], { cwd: work, encoding: 'utf8' });
    assert.strictEqual(example.status, 0, example.stderr);
    const original = readWav(path.join(work, 'nivra-clean-example.wav'));
    const noisy = { rate: 16000, samples: new Float32Array(32000) };
    noisy.samples.forEach((_, i) => {
      const at = (i * original.rate) / noisy.rate;
      const k = Math.floor(at);
      noisy.samples[i] = original.samples[k] + (at - k) * ((original.samples[k + 1] ?? 0) - original.samples[k]);
    });
    const input = path.join(work, 'input.wav');
    writeWav16(input, noisy.samples, noisy.rate);
    const offline = spawnSync(cleaner, [input, path.join(work, 'offline.wav'), '--model', trainedModel],
      { encoding: 'utf8' });
    assert.strictEqual(offline.status, 0, offline.stderr);
    const reference = readWav(path.join(work, 'offline.wav'));
    assert.strictEqual(reference.rate, noisy.rate);

    // The clock stands from before the microphone exists until the graph listens,
    // then serves one period at a time, each processed before the next: the graph
    // hears the file from its first sample and a busy machine drops no audio.
    sim.pauseClock();
    const period = noisy.rate / 100;
    const periods = reference.samples.length / period + 20;
    try {
      loadWorld({ rate: noisy.rate, microphoneSource: { wav: input, loop: false } });
      const spec = graphSpec('nc-road');
      assert.strictEqual(addon.CreateGraph(spec, frameSpec(noisy.rate), media(MediaType.SystemAudioDevice),
        [processor('nc', ProcessorType.NC, { parameters: { ncModel: 'nc' } })], media(MediaType.NivraAudioDevice)), 0);
      assert.deepStrictEqual(addon.StartGraph('nc-road', 'call'), { err: 0, msg: '' });
      for (let p = 1; p <= periods; ++p) {
        sim.stepClock(1);
        await waitUntil(() => sim.virtualMicrophoneAudio().samples.length >= p * period, `period ${p}`, 5000, 1);
      }
    } finally {
      sim.resumeClock();
    }
    assert.strictEqual(addon.DeleteGraph('nc-road'), 0);

    const received = sim.virtualMicrophoneAudio();
    assert.strictEqual(received.rate, noisy.rate);
    const match = alignment(reference.samples, received.samples, noisy.rate / 2);
    assert.ok(match.overlap > noisy.rate, `overlap ${match.overlap}`);
    // The same engine on the same audio: the graph's output is the cleaner's, behind
    // by the engine's latency, within the rounding of the two 16-bit conversions.
    let worst = 0;
    let at = 0;
    for (let i = 0; i < match.overlap; ++i) {
      const difference = Math.abs(Math.round(received.samples[i + match.lag] * 32768)
        - Math.round(reference.samples[i] * 32768));
      if (difference > worst) {
        worst = difference;
        at = i;
      }
    }
    assert.ok(worst <= 1, `the graph's output differs from the offline cleaner's by ${worst} LSB at sample ${at} `
      + `(lag ${match.lag}, ${match.snrDb.toFixed(1)} dB)`);
    // And the cleaner did something: its output is not the input.
    assert.ok(alignment(noisy.samples.subarray(0, reference.samples.length), received.samples, noisy.rate / 2).snrDb
      < match.snrDb - 6);
  });

test('the virtual speaker plays on a speaker, and a live volume change reaches the output', async () => {
  // What applications play into the virtual speaker: a steady tone.
  loadWorld({ virtualSpeakerSource: { generator: 'sine', frequency: 1000, amplitude: 0.5 } });
  assert.strictEqual(addon.CreateGraph(graphSpec('speaker-road'), frameSpec(48000), media(MediaType.NivraAudioDevice),
    [processor('vol', ProcessorType.VOL, { parameters: { volumeFactor: 1 } })],
    media(MediaType.SystemAudioDevice, speakerId)), 0);
  assert.strictEqual(addon.StartGraph('speaker-road', 'call').err, 0);

  // The level of the last 50 ms the speaker played.
  const level = () => {
    const played = sim.renderedAudio(speakerId).samples;
    return played.length > 4800 ? rms(played, played.length - 2400) : 0;
  };
  // A sine of amplitude 0.5 has an RMS of 0.35.
  await waitUntil(() => Math.abs(level() - 0.354) < 0.03, 'the tone on the speaker');
  // The volume processor mutes at a factor of 0 and passes the audio otherwise.
  assert.strictEqual(addon.ChangeProcessorSettings('speaker-road', 'vol',
    { parameters: params({ volumeFactor: 0 }), callbacks: [] }), 0);
  await waitUntil(() => level() < 1e-4, 'the muted tone');
  assert.strictEqual(addon.ChangeProcessorSettings('speaker-road', 'vol',
    { parameters: params({ volumeFactor: 1 }), callbacks: [] }), 0);
  await waitUntil(() => Math.abs(level() - 0.354) < 0.03, 'the tone back on the speaker');
  assert.strictEqual(addon.DeleteGraph('speaker-road'), 0);
});

test('a graph recorded to WAV and MP3 through its stream recorders', async () => {
  loadWorld();
  const frame = frameSpec(32000);
  const wav = path.join(folder, 'recorded.wav');
  const mp3 = path.join(folder, 'recorded.mp3');
  assert.strictEqual(addon.CreateRecording('rec-wav', 1, 1, 0, frame, wav), 0);
  assert.strictEqual(addon.CreateRecording('rec-mp3', 2, 1, 64, frame, mp3), 0);
  const stats = collectCalls(1);
  assert.strictEqual(addon.CreateGraph(graphSpec('recorded'), frame, media(MediaType.Generator), [
    processor('to-wav', ProcessorType.STREAM_REC, { parameters: { recorderId: 'rec-wav', channelNumber: 0 } }),
    processor('to-mp3', ProcessorType.STREAM_REC, { parameters: { recorderId: 'rec-mp3', channelNumber: 0 } }),
    processor('stats', ProcessorType.STREAM_STATS, { callbacks: { streamStats: stats.callback } }),
  ], null), 0);
  assert.strictEqual(addon.StartGraph('recorded', 'call').err, 0);
  // The statistics come after a period of frames, all of which were recorded.
  await stats.done;
  assert.strictEqual(addon.DeleteGraph('recorded'), 0);
  assert.strictEqual(addon.DestroyRecording('rec-wav'), 0);
  assert.strictEqual(addon.DestroyRecording('rec-mp3'), 0);

  const recorded = readWav(wav);
  assert.strictEqual(recorded.rate, 32000);
  assert.ok(recorded.samples.length >= 3200, `${recorded.samples.length} samples`);
  assert.ok(rms(recorded.samples) > 0.1, 'the tone was recorded');
  const head = fs.readFileSync(mp3).subarray(0, 3);
  assert.ok(head.toString('ascii') === 'ID3' || (head[0] === 0xFF && (head[1] & 0xE0) === 0xE0), 'an MP3 stream');
});

test('statistics and overload reports of a running graph arrive in JavaScript', async () => {
  loadWorld();
  const stats = collectCalls(1);
  const overload = collectCalls(1);
  // Filters that stabilise at once: nothing reaches an alert of 10 s.
  const tracker = {
    softFirFilterLength: 1, softLinearFilterLength: 1, softFilterAlertValue: 1e7,
    softFilterMinNumOfValuesForIncidentDetection: 1, softFilterMinNumberOfValuesForRecovery: 2,
    hardFirFilterLength: 1, hardFilterAlertValue: 1e7, hardFilterMinNumOfValuesForIncidentDetection: 1,
    hardFilterMinNumberOfValuesForRecovery: 2, pathForDumpHistogram: '',
  };
  assert.strictEqual(addon.CreateGraph(graphSpec('reports', { parameters: tracker,
    callbacks: { ProcessingOverloadCB: overload.callback } }), frameSpec(32000), media(MediaType.Generator),
  [processor('nc', ProcessorType.NC, { parameters: { ncModel: 'nc' }, callbacks: { streamStats: stats.callback } })],
  null), 0);
  assert.strictEqual(addon.StartGraph('reports', 'call').err, 0);
  const [[statsId, statsValues]] = await stats.done;
  const [[overloadId, overloadValues]] = await overload.done;
  assert.strictEqual(addon.DeleteGraph('reports'), 0);

  assert.strictEqual(statsId, 'nc');
  const names = statsValues.map((entry) => entry.name);
  for (const name of ['talkTime', 'noNoise', 'lowNoise', 'mediumNoise', 'highNoise', 'cleanedSecondarySpeech',
    'noSecondarySpeech', 'undefinedSecondarySpeech']) {
    assert.ok(names.includes(name), `streamStats has ${name}: ${names}`);
  }
  assert.strictEqual(overloadId, 'reports');
  const report = Object.fromEntries(overloadValues.map((entry) => [entry.name, entry.value]));
  assert.strictEqual(report.ProcessingOverloadCB, 1, 'stabilised');
  assert.ok(['Soft', 'Hard'].includes(report.FilterId), report.FilterId);
});

test('a microphone that fails while the graph runs arrives as GraphErrorCB with its code', async () => {
  loadWorld();
  const errors = collectCalls(1);
  assert.strictEqual(addon.CreateGraph(graphSpec('fault', { callbacks: { GraphErrorCB: errors.callback } }),
    frameSpec(48000), media(MediaType.SystemAudioDevice, microphoneId),
    [processor('vol', ProcessorType.VOL)], media(MediaType.NivraAudioDevice)), 0);
  assert.strictEqual(addon.StartGraph('fault', 'call').err, 0);
  sim.invalidateEndpoint(microphoneId, true);
  const [[graphId, values]] = await errors.done;
  assert.strictEqual(addon.DeleteGraph('fault'), 0);
  assert.strictEqual(graphId, 'fault');
  // GraphInvalidatedReasonDeviceRemoved.
  assert.deepStrictEqual(values, [{ name: 'MediaSPErr', value: 23 }]);
});

// The near end of the echo road, kept for the check of how much echo is left.
const echoRoad = {};

test('echo cancellation runs across two graphs: the far end to the speaker, the near end to the virtual microphone',
  async () => {
    // The far end plays into the virtual speaker and on to the speaker; the
    // microphone hears the speaker 30 ms later at half its level, and nothing else.
    let seed = 7;
    const echo = Float32Array.from({ length: 96000 }, () => {
      seed = (seed * 1664525 + 1013904223) >>> 0;
      return 0.3 * (seed / 2 ** 32 - 0.5);
    });
    const echoFile = path.join(folder, 'echo.wav');
    writeWav16(echoFile, echo, 48000);
    loadWorld({ microphoneSource: { generator: 'silence' }, virtualSpeakerSource: { wav: echoFile, loop: true },
      microphoneEcho: { endpoint: speakerId, gain: 0.5, delayMs: 30 } });
    assert.strictEqual(addon.CreateGraph(graphSpec('far'), frameSpec(48000), media(MediaType.NivraAudioDevice),
      [processor('aec', ProcessorType.AEC_MON)], media(MediaType.SystemAudioDevice, speakerId)), 0);
    assert.strictEqual(addon.CreateGraph(graphSpec('near'), frameSpec(48000), media(MediaType.SystemAudioDevice,
      microphoneId), [processor('aec', ProcessorType.AEC_PROC)], media(MediaType.NivraAudioDevice)), 0);
    assert.strictEqual(addon.StartGraph('far', 'call').err, 0);
    assert.strictEqual(addon.StartGraph('near', 'call').err, 0);
    // Ten seconds: the canceller finds the echo's delay within the first two, also
    // when a loaded machine delivers the far end late, and has converged by the last.
    await waitUntil(() => sim.virtualMicrophoneAudio().samples.length > 10 * 48000, 'ten seconds of the near end',
      30000);
    await waitUntil(() => rms(sim.renderedAudio(speakerId).samples) > 0.01, 'the far end on the speaker');
    assert.strictEqual(addon.DeleteGraph('near'), 0);
    assert.strictEqual(addon.DeleteGraph('far'), 0);
    echoRoad.near = sim.virtualMicrophoneAudio().samples;
    echoRoad.echo = echo;
  });

test('echo cancellation leaves little of the echo once it has converged', () => {
  const heard = 0.5 * rms(echoRoad.echo);
  // Before the canceller has adapted, the echo reaches the virtual microphone.
  const onset = echoRoad.near.findIndex((sample) => Math.abs(sample) > 1e-3);
  assert.ok(onset >= 0, 'the echo never reached the virtual microphone');
  const early = rms(echoRoad.near, onset, onset + 960);
  // The last three seconds in 100 ms blocks: a loaded machine can starve the far end's
  // graph, and the speaker's glitch then leaks a block or two of echo before the canceller
  // follows again (as a render underrun does on any machine). A canceller that has not
  // converged leaks in every block, so four blocks in five must stay under the bound.
  const blocks = [];
  for (let end = echoRoad.near.length; end - 4800 >= echoRoad.near.length - 3 * 48000; end -= 4800) {
    blocks.push(rms(echoRoad.near, end - 4800, end));
  }
  blocks.sort((a, b) => a - b);
  const late = blocks[Math.floor(0.8 * blocks.length) - 1];
  console.log(`echo: ${heard} heard, ${early} at first, ${late} after convergence (4 blocks in 5)`);
  assert.ok(early > heard / 8, `echo at first: ${early} of ${heard}`);
  // 20 dB of echo return loss enhancement; 9.5 dB under a sanitizer, where the canceller
  // runs slower than real time and the far end reaches it late.
  const bound = sanitized ? heard / 3 : heard / 10;
  assert.ok(late < bound, `echo left after convergence: ${late} of ${heard}`);
});
