'use strict';
// The whole speech road from JavaScript: a two-sided call on the simulated machine (the
// microphone plays one side, the speaker's loopback the other), both graphs feeding one
// speech stream over the complete container with every feature on, and the transcript
// that the result callback delivers when the stream stops.
const test = require('node:test');
const assert = require('node:assert');
const fs = require('node:fs');
const path = require('node:path');
const { spawnSync } = require('node:child_process');
const addon = require('wz-media-sp');
const sim = require('nivra-sim');
const { repoRoot, buildDir, tempFolder, initConfig, runNode, frameSpec, graphSpec, processor, media, MediaType,
  ProcessorType } = require('./support/media');

const container = path.join(buildDir, 'tools/speech-container/speech-complete.qef');
const callScript = path.join(repoRoot, 'tools/speech-container/call.py');
const microphoneId = '{0.0.1.00000000}.{call-microphone}';
const speakerId = '{0.0.0.00000000}.{call-speakers}';
const headsetId = '{0.0.0.00000000}.{call-headset}';
const rate = 16000;

// The speech tools run without the sanitizer runtime that a sanitized node preloads
// (espeak-ng hangs under it).
const { LD_PRELOAD: _preload, ...toolEnv } = process.env;
// Under a sanitizer the recogniser runs many times slower than the call.
const sanitized = /lib[at]san/.test(_preload ?? '');
const skip = (sanitized && 'the recogniser is too slow under a sanitizer')
  || (!fs.existsSync(container) && `no complete speech container (${container})`)
  || (spawnSync('espeak-ng', ['--version'], { env: toolEnv }).status !== 0 && 'espeak-ng is not installed');

const folder = tempFolder('speech-road');
test.after(() => fs.rmSync(folder, { recursive: true, force: true }));

function endpoint(id, name, flow, source) {
  return {
    id, name, flow, default: true, state: 'active',
    format: { type: 'float', bits: 32, validBits: 32, rate, channels: 1, extensible: true },
    ...(source ? { source } : {}),
  };
}

// The call's two sides as the machine plays them; the clock stands until both graphs listen.
function loadCallWorld(call) {
  sim.pauseClock();
  sim.loadWorld({
    endpoints: [
      endpoint(microphoneId, 'Microphone (Call USB)', 'capture', { wav: path.join(call, 'outbound.wav'), loop: false }),
      endpoint(speakerId, 'Speakers (Call Audio)', 'render', { wav: path.join(call, 'inbound.wav'), loop: false }),
      { ...endpoint(headsetId, 'Headset (Call Audio)', 'render'), default: false },
    ],
    virtualDevice: {
      speaker: { ...endpoint('{0.0.0.00000000}.{call-virtual-speaker}', 'Speakers (Nivra Audio)', 'render'),
        default: false },
      microphone: { ...endpoint('{0.0.1.00000000}.{call-virtual-microphone}', 'Microphone (Nivra Audio)', 'capture'),
        default: false },
    },
  });
}

function makeCall(name) {
  const call = path.join(folder, name);
  const made = spawnSync('/usr/bin/python3', [callScript, call], { encoding: 'utf8', env: toolEnv });
  assert.strictEqual(made.status, 0, made.stderr);
  return { dir: call, truth: JSON.parse(fs.readFileSync(path.join(call, 'call.json'), 'utf8')) };
}

// Everything the media addon's preload turns on; masking of personal data only when asked
// (it hides the numbers). The call's start adds names grouping and sound events itself.
function speechConfig(resultCallback, enablePiiFiltering = false) {
  return {
    asrModelPath: container, enablePc: true, enableItn: true, enableRepetitionRemoval: true,
    enablePiiFiltering, enableVad: true, diarizeInbound: true, diarizeOutbound: true,
    customVocabulary: ['Nivra'], enableAuxiliaryEmbeddings: true, enableBeautification: true,
    forceCpuInference: true, resultCallback,
  };
}

function asrProcessor(inbound) {
  return processor('asr', ProcessorType.ASR, {
    parameters: { asrStreamId: 'call', isInboundStream: inbound, pairStreamIsStarted: true },
  });
}

// Both sides into the stream 'call': the microphone's graph is the outbound side, the
// speaker loopback's the inbound side.
function startGraphs() {
  assert.strictEqual(addon.CreateGraph(graphSpec('near'), frameSpec(rate), media(MediaType.SystemAudioDevice,
    microphoneId), [asrProcessor(false)], media(MediaType.NivraAudioDevice)), 0);
  assert.strictEqual(addon.CreateGraph(graphSpec('far'), frameSpec(rate), media(MediaType.DeviceLoopback, speakerId),
    [asrProcessor(true)], media(MediaType.SystemAudioDevice, headsetId)), 0);
  assert.strictEqual(addon.StartGraph('near', 'call').err, 0);
  assert.strictEqual(addon.StartGraph('far', 'call').err, 0);
}

async function waitUntil(condition, what, timeoutMs) {
  const deadline = Date.now() + timeoutMs;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await new Promise((resolve) => setTimeout(resolve, 20));
  }
}

// Results arrive as (id, inbound words, outbound words, inbound speakers, outbound
// speakers); the stream's final result is the one after which nothing more comes once
// it has stopped: the speakers of each side with words are set in it, and only in it.
function collectResults() {
  const results = [];
  const callback = (id, inboundWords, outboundWords, inboundSpeakers, outboundSpeakers) => {
    results.push({ id, inbound: { words: inboundWords, speakers: inboundSpeakers },
      outbound: { words: outboundWords, speakers: outboundSpeakers } });
  };
  return { results, callback };
}

const text = (side) => side.words.map((w) => w.text.trim()).join(' ');

// The whole call through the stream, and its final result: the first with speakers on
// either side, since a side left without words has none even then.
const isFinal = (r) => r.inbound.speakers.length > 0 || r.outbound.speakers.length > 0;
async function transcribeCall(call, config, results) {
  assert.strictEqual(addon.Initialize(initConfig(folder, { logLevel: 2 }), () => {}), 0);
  try {
    assert.strictEqual(await addon.LoadASRModel(container, true, ['Nivra']), 0);
    assert.strictEqual(await addon.StartASRProcessing('call', frameSpec(rate), frameSpec(rate), '', '', config), 0);
    loadCallWorld(call.dir);
    startGraphs();
    sim.resumeClock();
    const samples = Math.ceil(call.truth.seconds * rate);
    await waitUntil(() => sim.renderedAudio(headsetId).samples.length >= samples
      && sim.virtualMicrophoneAudio().samples.length >= samples, 'the whole call', 120000);
    assert.strictEqual(addon.DeleteGraph('near'), 0);
    assert.strictEqual(addon.DeleteGraph('far'), 0);
    assert.strictEqual(addon.StopASRProcessing('call', false), 0);
    await waitUntil(() => results.some(isFinal), 'the final result', 120000);
  } finally {
    assert.strictEqual(addon.Destroy(), 0);
    sim.resetWorld();
  }
  return results.findLast(isFinal);
}

// The words of a side that are neither names nor numbers: lower case, letters only.
const numberWords = new Set(['one', 'two', 'three', 'four', 'five', 'six', 'seven', 'eight', 'nine', 'ten',
  'eleven', 'twelve', 'thirteen', 'fourteen', 'fifteen', 'sixteen', 'seventeen', 'eighteen', 'nineteen', 'twenty',
  'thirty', 'forty', 'fifty', 'sixty', 'seventy', 'eighty', 'ninety', 'hundred', 'thousand', 'million']);
const plainWords = (side) => side.words.map((w) => w.text.trim().replace(/[.,?!]+$/, ''))
  .filter((w) => /^[a-z']+$/.test(w) && !numberWords.has(w));

// The unmasked call's final result, which the masked call is held against.
let unmasked = null;

test('a two-sided call transcribed from JavaScript with speakers, punctuation, numbers and clean-up',
  { skip }, async (t) => {
    const call = makeCall('call');
    const { results, callback } = collectResults();
    const final = await transcribeCall(call, speechConfig(callback), results);
    assert.strictEqual(final.id, 'call');
    unmasked = final;
    t.diagnostic(`outbound: ${text(final.outbound)}`);
    t.diagnostic(`inbound: ${text(final.inbound)}`);
    for (const [name, side] of [['inbound', final.inbound], ['outbound', final.outbound]]) {
      const turns = call.truth.sides[name].turns;
      assert.ok(side.words.length >= 6, `${name}: ${text(side)}`);
      // Each word within the call and in order, with a confidence.
      let previous = 0;
      for (const word of side.words) {
        assert.ok(word.start >= previous - 0.05 && word.end >= word.start && word.end <= call.truth.seconds + 1,
          `${name}: ${JSON.stringify(word)}`);
        assert.ok(word.confidence > 0 && word.confidence <= 1, `${name}: ${JSON.stringify(word)}`);
        previous = word.start;
      }
      // The words fall within that side's own turns: the other side's speech is not in it.
      const inTurn = side.words.filter((w) => turns.some((t) => w.start >= t.start - 0.5 && w.start <= t.end + 0.5));
      assert.ok(inTurn.length >= 0.9 * side.words.length, `${name}: ${JSON.stringify(side.words)}`);
      // Speaker turns cover the words; one voice speaks on each side.
      for (const speaker of side.speakers) {
        assert.ok(speaker.id.length > 0 && speaker.start <= speaker.end && speaker.end < side.words.length,
          `${name}: ${JSON.stringify(speaker)}`);
      }
      assert.strictEqual(new Set(side.speakers.map((s) => s.id)).size, 1, `${name}: ${JSON.stringify(side.speakers)}`);
      // Sentences: capitals and marks.
      assert.match(side.words[0].text, /^[A-Z]/, `${name}: ${text(side)}`);
      assert.match(text(side), /[.?!]$/, `${name}: ${text(side)}`);
      // Clean-up: no filler and no word said twice in a row.
      assert.ok(!side.words.some((w) => /^um\b/i.test(w.text.trim())), `${name}: ${text(side)}`);
      const plain = side.words.map((w) => w.text.trim().toLowerCase().replace(/[^a-z0-9$']/g, ''));
      assert.ok(!plain.some((w, i) => i > 0 && w && w === plain[i - 1]), `${name}: ${text(side)}`);
    }
    // The two voices are told apart: the speaker embeddings of the two sides' turns are
    // far from each other (the same voice gives close to 1).
    const cosine = (x, y) => x.reduce((sum, v, i) => sum + v * y[i], 0);
    assert.ok([...final.inbound.speakers, ...final.outbound.speakers].every((s) => s.embedding.length > 0));
    const across = Math.max(...final.inbound.speakers.flatMap((a) => final.outbound.speakers.map((b) =>
      cosine(a.embedding, b.embedding))));
    t.diagnostic(`closest speaker embeddings across the sides: cosine ${across.toFixed(3)}`);
    assert.ok(across < 0.6, `cosine ${across}`);
    const both = `${text(final.outbound)} ${text(final.inbound)}`;
    // Numbers in figures (only the normaliser writes them), and the custom word spelled
    // as given.
    assert.match(both, /\b\d+\b/, both);
    assert.match(both, /\bNivra\b/, both);
  });

// The recogniser hears a call a little differently from run to run: the masked call is
// held against the unmasked one by its plain words, not word for word.
test('with masking on, numbers and names are masked and every other word is kept', { skip }, async (t) => {
  assert.ok(unmasked, 'the unmasked call gave no result to compare with');
  const call = makeCall('masked');
  const { results, callback } = collectResults();
  const final = await transcribeCall(call, speechConfig(callback, true), results);
  t.diagnostic(`outbound: ${text(final.outbound)}`);
  t.diagnostic(`inbound: ${text(final.inbound)}`);
  for (const name of ['inbound', 'outbound']) {
    const side = final[name];
    assert.doesNotMatch(text(side), /\d/, `${name}: ${text(side)}`);
    const kept = plainWords(side);
    const before = plainWords(unmasked[name]);
    const found = before.filter((w) => {
      const at = kept.indexOf(w);
      if (at >= 0) kept.splice(at, 1);
      return at >= 0;
    });
    assert.ok(found.length >= 0.7 * before.length, `${name}: ${found.length} of ${before.length} plain words kept: `
      + `${text(side)} against ${text(unmasked[name])}`);
  }
  assert.match(`${text(final.outbound)} ${text(final.inbound)}`, /<PII_DATA>/);
});

test('a call stopped early delivers the words it has heard', { skip }, async () => {
  const call = makeCall('early');
  const { results, callback } = collectResults();
  assert.strictEqual(addon.Initialize(initConfig(folder, { logLevel: 2 }), () => {}), 0);
  const firstTurn = call.truth.sides.outbound.turns[0];
  try {
    assert.strictEqual(await addon.StartASRProcessing('call', frameSpec(rate), frameSpec(rate), '', '',
      speechConfig(callback)), 0);
    loadCallWorld(call.dir);
    startGraphs();
    sim.resumeClock();
    // Stopped while both graphs still feed it, a second after the first turn.
    const samples = Math.ceil((firstTurn.end + 1) * rate);
    await waitUntil(() => sim.virtualMicrophoneAudio().samples.length >= samples, 'the first turn', 60000);
    assert.strictEqual(addon.StopASRProcessing('call', false), 0);
    await waitUntil(() => results.some((r) => r.outbound.speakers.length > 0), 'the final result', 120000);
    assert.strictEqual(addon.DeleteGraph('near'), 0);
    assert.strictEqual(addon.DeleteGraph('far'), 0);
  } finally {
    assert.strictEqual(addon.Destroy(), 0);
    sim.resetWorld();
  }
  const final = results.findLast((r) => r.outbound.speakers.length > 0);
  assert.ok(final.outbound.words.length >= 4, text(final.outbound));
  assert.ok(final.outbound.words.every((w) => w.end <= firstTurn.end + 2), JSON.stringify(final.outbound.words));
  assert.match(text(final.outbound), /\bNivra\b/, text(final.outbound));
});

test('Destroy with a call running ends it, and node exits on its own', { skip }, () => {
  const call = makeCall('destroy');
  const logFolder = fs.mkdtempSync(path.join(folder, 'destroy-'));
  const world = path.join(call.dir, 'world.json');
  const source = (side) => ({ wav: path.join(call.dir, `${side}.wav`), loop: true });
  fs.writeFileSync(world, JSON.stringify({
    endpoints: [endpoint(microphoneId, 'Microphone (Call USB)', 'capture', source('outbound')),
      endpoint(speakerId, 'Speakers (Call Audio)', 'render', source('inbound')),
      { ...endpoint(headsetId, 'Headset (Call Audio)', 'render'), default: false }],
    virtualDevice: {
      speaker: { ...endpoint('{0.0.0.00000000}.{call-virtual-speaker}', 'Speakers (Nivra Audio)', 'render'),
        default: false },
      microphone: { ...endpoint('{0.0.1.00000000}.{call-virtual-microphone}', 'Microphone (Nivra Audio)', 'capture'),
        default: false },
    },
  }));
  const run = runNode(`
    const m = require('wz-media-sp');
    const ok = (value) => { if (value !== 0 && value.err !== 0) throw new Error('failed: ' + JSON.stringify(value)); };
    ok(m.Initialize(${JSON.stringify(initConfig(logFolder, { logLevel: 2 }))}, () => {}));
    let results = 0;
    const config = { ...${JSON.stringify(speechConfig(null))}, resultCallback: () => { results += 1; } };
    m.StartASRProcessing('call', ${JSON.stringify(frameSpec(rate))}, ${JSON.stringify(frameSpec(rate))}, '', '', config)
      .then((started) => {
        ok(started);
        const asr = (inbound) => ({ ...${JSON.stringify(asrProcessor(false))},
          parameters: [{ name: 'asrStreamId', value: 'call' }, { name: 'isInboundStream', value: inbound },
            { name: 'pairStreamIsStarted', value: true }] });
        ok(m.CreateGraph(${JSON.stringify(graphSpec('near'))}, ${JSON.stringify(frameSpec(rate))},
          ${JSON.stringify(media(MediaType.SystemAudioDevice, microphoneId))}, [asr(false)],
          ${JSON.stringify(media(MediaType.NivraAudioDevice))}));
        ok(m.CreateGraph(${JSON.stringify(graphSpec('far'))}, ${JSON.stringify(frameSpec(rate))},
          ${JSON.stringify(media(MediaType.DeviceLoopback, speakerId))}, [asr(true)],
          ${JSON.stringify(media(MediaType.SystemAudioDevice, headsetId))}));
        ok(m.StartGraph('near', 'call'));
        ok(m.StartGraph('far', 'call'));
        // Two seconds of the call, then the addon goes with the call still running.
        setTimeout(() => { ok(m.Destroy()); console.log('destroyed', results); }, 2000);
      });
  `, { timeoutMs: 60000, env: { NIVRA_SIM_WORLD: world } });
  assert.strictEqual(run.signal, null, run.stderr);
  assert.strictEqual(run.status, 0, run.stderr);
  // The call ended without results: Destroy discards what it had.
  assert.match(run.stdout, /^destroyed 0$/m, run.stdout);
});
