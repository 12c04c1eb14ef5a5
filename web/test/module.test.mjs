// The explorer's module under node: it loads, makes the bundled example as
// csect-make-model does, refuses what csect refuses with csect's own
// messages, and cuts and draws the sections native csect and csect-plot do.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { bin, compareSection, kCases, nativePlotMessage, loadModule, nativeExample, nativeMessage, nativePlot, nativeSection, tempDir } from './common.mjs';

let csect;
let dir;
let example;

function load(name, text) {
  const r = csect.loadModel(name, text);
  const depths = [];
  for (let i = 0; i < r.depths.size(); ++i) depths.push(r.depths.get(i));
  r.depths.delete();
  return { ...r, depths };
}

function request(c, options = {}) {
  return { lat1: c.a[0], lon1: c.a[1], lat2: c.b[0], lon2: c.b[1], interp: c.interp || 'nearest', reference: 'global',
    rangeMin: '', rangeMax: '', depthMin: '', depthMax: '', label: 'Vs (km/s)', cmap: '', ...options };
}

// A section cut, with its three files.
function cut(req) {
  const r = csect.cutSection(req);
  return { ...r, rtv: csect.sectionRtv(), xy: csect.sectionXy(), svg: csect.sectionSvg() };
}

before(async () => {
  csect = await loadModule();
  dir = tempDir();
  example = nativeExample();
  fs.writeFileSync(path.join(dir, 'model.txt'), example, 'latin1');
});

test('the bundled example is csect-make-model --layers 50, byte for byte', () => {
  const text = csect.exampleModel();
  assert.equal(text.length, example.length);
  assert.ok(text === example, 'the module made another model');
  const r = load('model.txt', text);
  assert.equal(r.ok, true, r.message);
  assert.equal(r.layers, 50);
  assert.equal(r.depths[0], '0');
  assert.equal(r.depths[49], '2891');
});

// Before any map level is drawn (the page draws the overlay first), the
// track over the world map stands where the world map puts A and B: 2 px a
// degree from (40, 12).
test('the track over the world map is where the map puts its ends', () => {
  assert.equal(load('model.txt', example).ok, true);
  assert.equal(cut(request({ a: ['38', '110'], b: ['38', '150'] })).ok, true);
  const ends = [...csect.mapOverlaySvg(false, 0, 0).matchAll(/<circle cx="([-0-9.]+)" cy="([-0-9.]+)"/g)]
    .map((m) => [Number(m[1]), Number(m[2])]);
  assert.equal(ends.length, 2);
  assert.deepEqual(ends[0], [40 + (110 + 180) * 2, 12 + (90 - 38) * 2]);
  assert.ok(Math.abs(ends[1][0] - (40 + (149.66 + 180) * 2)) < 0.1 && Math.abs(ends[1][1] - (12 + (90 - 38.06) * 2)) < 0.1,
    `B at ${ends[1]}`);
});

test('a model that csect refuses is refused with its message', () => {
  const good = example.split('\n');
  const cases = [
    { name: 'too many layers', text: '51\n' + good.slice(1).join('\n') },
    { name: 'no layer', text: '0\n' },
    { name: 'a field that is no number', text: [...good.slice(0, 9), '  x' + good[9].slice(3), ...good.slice(10)].join('\n') },
    { name: 'cut short', text: good.slice(0, 300).join('\n') },
    { name: 'empty', text: '' },
    { name: 'a depth that is no number', text: ['2', '0 abc', ...good.slice(6, 450)].join('\n') },
  ];
  for (const c of cases) {
    fs.writeFileSync(path.join(dir, 'bad.txt'), c.text, 'latin1');
    const expected = nativeMessage(dir, ['bad.txt', '0', '0', '10', '10']);
    assert.ok(expected, `${c.name}: native csect accepted it`);
    const r = load('bad.txt', c.text);
    assert.equal(r.ok, false, c.name);
    assert.equal(r.message, expected, c.name);
  }
  // Files that are no csect model but that csect-import converts: the
  // refusal, then what to do.
  const rows = 'lon lat depth dvs\n0 -90 100 0.5\n5 -90 100 0.25\n';
  const hints = [
    { name: 'points.txt', text: rows, hint: 'points.txt looks like rows of lon lat depth value: csect-import points.txt -o model.txt makes a csect model of them' },
    { name: 'points.csv', text: '# dVs\n10.5,20,100,1.5\n', hint: /^points\.csv looks like rows of lon lat depth value: csect-import/ },
    { name: 'three.txt', text: '3\n0 10\n', hint: '' },
  ];
  for (const c of hints) {
    fs.writeFileSync(path.join(dir, c.name), c.text, 'latin1');
    const r = load(c.name, c.text);
    assert.equal(r.ok, false, c.name);
    assert.equal(r.message, nativeMessage(dir, [c.name, '0', '0', '10', '10']), c.name);
    if (typeof c.hint === 'string') assert.equal(r.hint, c.hint, c.name);
    else assert.match(r.hint, c.hint, c.name);
  }
  // The model loaded before stays.
  assert.equal(load('model.txt', example).ok, true);
  assert.equal(csect.cutSection(request(kCases[0])).ok, true);
});

test('endpoints that csect refuses are refused with its message', () => {
  assert.equal(load('model.txt', example).ok, true);
  const cases = [
    ['38', '110', '38', '110'],
    ['95', '110', '38', '150'],
    ['38', 'east', '38', '150'],
    ['38', '110', '-90.5', '150'],
    ['38', '110', '38', '1e39'],
    ['38', '110', '38', '2e38'],
    ['', '110', '38', '150'],
  ];
  for (const e of cases) {
    const expected = nativeMessage(dir, ['model.txt', ...e]);
    assert.ok(expected, `${e}: native csect accepted it`);
    const r = csect.cutSection(request({ a: [e[0], e[1]], b: [e[2], e[3]] }));
    assert.equal(r.ok, false, String(e));
    assert.equal(r.message, expected, String(e));
  }
  const r = csect.cutSection(request(kCases[0], { rangeMin: '3', rangeMax: '-3' }));
  assert.equal(r.message, 'csect-plot: --range needs two numbers MIN < MAX');
  const d = csect.cutSection(request(kCases[0], { depthMin: '700', depthMax: '300' }));
  assert.equal(d.message, 'csect-plot: --depth-range needs two depths in km, 0 <= MIN < MAX <= 6371');
  // A depth range between two layers: csect-plot's own refusal, naming the file.
  fs.writeFileSync(path.join(dir, 'csect.rtv'), csect.cutSection(request(kCases[0])).ok ? csect.sectionRtv() : '', 'latin1');
  fs.writeFileSync(path.join(dir, 'AA.xy'), csect.sectionXy(), 'latin1');
  // Captions csect-plot refuses, refused with its words (the page has no --help to point to).
  for (const label of ['\ufffe', '\uffff', 'a\u0085b', 'DEL\u007f', 'tab\there', 'two\nlines']) {
    const expected = nativePlotMessage(dir, ['--label', label, '-o', path.join(dir, 'x.svg')]);
    assert.ok(expected, `${JSON.stringify(label)}: csect-plot accepted it`);
    const want = expected.replace(/ \(see csect-plot --help\)$/, '');
    assert.equal(csect.cutSection(request(kCases[0], { label })).message, want, JSON.stringify(label));
    assert.equal(csect.mapSvg({ layer: 1, reference: 'global', rangeMin: '', rangeMax: '', label, interp: 'nearest', cmap: '' }).message, want);
  }
  const none = csect.cutSection(request(kCases[0], { depthMin: '10', depthMax: '20' }));
  assert.equal(none.ok, false);
  assert.equal(none.message, nativePlotMessage(dir, ['--depth-range', '10', '20', '-o', path.join(dir, 'x.svg')]));
});

test('sections agree with native csect and csect-plot', (t) => {
  assert.equal(load('model.txt', example).ok, true);
  const walks = [];
  let differing = 0, maxUlps = 0, maxDeg = 0, values = 0, maxValue = 0, identicalSvg = 0;
  for (const c of kCases) {
    const page = cut(request(c));
    assert.equal(page.ok, true, `${c.name}: ${page.message}`);
    const plotArgs = ['--model', 'model.txt', '--label', 'Vs (km/s)', '--endpoints', ...c.a, ...c.b];
    const native = nativeSection(dir, c, plotArgs);
    const report = compareSection(page, native, c.interp, c);
    if (report.walkDiffers) walks.push(c.name);
    assert.deepEqual(report.problems, [], c.name);
    differing += report.trackDiffer;
    maxUlps = Math.max(maxUlps, report.maxUlps);
    maxDeg = Math.max(maxDeg, report.maxTrackDiff);
    values += report.valuesDiffer;
    maxValue = Math.max(maxValue, report.maxValueDiff);
    // The picture is csect-plot's, exactly, for the page's own files...
    assert.ok(page.svg === nativePlot(dir, page.rtv, page.xy, plotArgs), `${c.name}: the SVG is not csect-plot's`);
    // ...and native csect's whole way where the files came out the same.
    if (!report.walkDiffers && page.rtv === native.rtv && page.xy === native.xy) {
      assert.ok(page.svg === native.svg, `${c.name}: same files, another SVG`);
      identicalSvg += 1;
    }
  }
  t.diagnostic(`${kCases.length} sections: ${differing} track lines differ from native (at most ${maxDeg.toExponential(2)} degrees, ${maxUlps} ulps), ` +
    `${values} section values (at most ${maxValue.toFixed(4)}); ${identicalSvg} cases identical to native in all three files; ` +
    `walks one point longer or shorter: ${walks.length ? walks.join(', ') : 'none'}`);
});

test('the other references and options draw what csect-plot draws', () => {
  assert.equal(load('model.txt', example).ok, true);
  const c = kCases[3];
  const variants = [
    [{ reference: 'section' }, ['--perturbation']],
    [{ reference: 'absolute' }, []],
    [{ reference: 'global', rangeMin: '-2.5', rangeMax: '2.5', label: '' }, ['--model', 'model.txt', '--range', '-2.5', '2.5']],
    [{ reference: 'absolute', rangeMin: '4', rangeMax: '7.5', label: 'β, km/s' }, ['--range', '4', '7.5', '--label', 'β, km/s']],
    [{ reference: 'prem-vs' }, ['--reference', 'prem-vs']],
    [{ reference: 'ak135-vs', depthMin: '300', depthMax: '900' }, ['--reference', 'ak135-vs', '--depth-range', '300', '900']],
    [{ reference: 'global', depthMin: '0', depthMax: '700' }, ['--model', 'model.txt', '--depth-range', '0', '700']],
  ];
  for (const [options, args] of variants) {
    const page = cut(request(c, options));
    assert.equal(page.ok, true, page.message);
    const label = options.label === undefined ? ['--label', 'Vs (km/s)'] : [];
    const svg = nativePlot(dir, page.rtv, page.xy, [...args, ...label, '--endpoints', ...c.a, ...c.b]);
    assert.ok(page.svg === svg, JSON.stringify(options));
  }
});

test('the readouts name the point, the depth and the value', () => {
  assert.equal(load('model.txt', example).ok, true);
  const map = csect.mapSvg({ layer: 10, reference: 'global', rangeMin: '', rangeMax: '', label: '', interp: 'nearest', cmap: '' });
  assert.equal(map.ok, true, map.message);
  assert.equal(map.depth, '531');
  // The map is 2 px per degree from 180 W, 90 N at (40, 12).
  const p = csect.probeMap(40 + 2 * (140 + 180), 12 + 2 * (90 - 35));
  assert.equal(p.inside, true);
  assert.equal(p.latText, '35.0');
  assert.equal(p.lonText, '140.0');
  // Nearest sampling at a node: the model's own value there, layer 10, row 12, column 29.
  const lines = example.split('\n');
  const line = 6 + 9 * 222 + 11 * 6 + Math.floor(28 / 12);
  const field = lines[line].slice(8 * (28 % 12), 8 * (28 % 12) + 8).trim();
  assert.match(p.text, new RegExp(`^35\\.00°N 140\\.00°E, depth 531 km \\(layer 10\\): ${field.replace('.', '\\.')} \\(`));
  assert.equal(csect.probeMap(10, 10).inside, false);
  // The map against PREM and ak135: the example is PREM's Vs with anomalies,
  // so the deviation from PREM at a node is the anomaly csect-make-model
  // --perturbation writes there.
  const anomalies = execFileSync(bin('csect-make-model'), ['--layers', '50', '--perturbation'], { encoding: 'latin1', maxBuffer: 1 << 24 }).split('\n');
  const anomaly = Number(anomalies[line].slice(8 * (28 % 12), 8 * (28 % 12) + 8));
  for (const reference of ['prem-vs', 'ak135-vs']) {
    const m = csect.mapSvg({ layer: 10, reference, rangeMin: '', rangeMax: '', label: '', interp: 'nearest', cmap: '' });
    assert.equal(m.ok, true, m.message);
    assert.match(m.svg, reference === 'prem-vs' ? /% deviation from PREM/ : /% deviation from ak135/);
    const q = csect.probeMap(40 + 2 * (140 + 180), 12 + 2 * (90 - 35));
    const d = Number(q.text.match(/\(([+-]\d+\.\d\d) % from (PREM|ak135)\)$/)[1]);
    if (reference === 'prem-vs') assert.ok(Math.abs(d - anomaly) <= 0.01, `${d} against ${anomaly}`);
  }

  const s = csect.cutSection(request({ a: ['0', '0'], b: ['0', '90'] }));
  assert.equal(s.ok, true);
  // The wedge's first cell at the surface lies just inside its top-left corner; probe the middle instead.
  let found = null;
  for (let y = 80; y < 520 && !found; y += 7) {
    const q = csect.probeSection(500, y);
    if (q.inside) found = q;
  }
  assert.ok(found, 'no cell under the middle of the wedge');
  assert.match(found.text, /°N|°S|0\.00°/);
  assert.match(found.text, /° from A, depth \d+ km \(layer \d+, \d+ km\): \d+\.\d{4} \([+-]\d+\.\d\d %\)$/);
  assert.equal(csect.probeSection(5, 5).inside, false);
});

test('the page shows csect-plot\'s figure: its frame over the cells the module paints', () => {
  assert.equal(load('model.txt', example).ok, true);
  const r = cut(request({ a: ['38', '110'], b: ['38', '150'], interp: 'bilinear' }));
  assert.equal(r.ok, true, r.message);
  assert.equal(r.cellsApart, true);
  const cellsGroup = r.svg.match(/<g id="cells"[^>]*>\n([\s\S]*?)<\/g>\n/);
  assert.ok(cellsGroup);
  const background = r.svg.match(/<rect x="0\.00" y="0\.00" width="[\d.]+" height="[\d.]+" fill="#ffffff"\/>\n/);
  assert.ok(background);
  assert.ok(r.frame === r.svg.replace(background[0], '').replace(cellsGroup[0], ''), 'the frame is not the figure less its cells');
  const fills = [...cellsGroup[1].matchAll(/fill="(#[0-9a-f]{6})"/g)].map((m) => m[1]);
  assert.equal(fills.length, (31 + 3) * 50);  // an arc of 31 whole degrees, walked from 1 before A to 1 past B
  // One pixel per unit of the figure: wherever the readout finds a cell, the
  // painted pixel has that cell's fill.
  const w = Math.round(r.width), h = Math.round(r.height);
  assert.ok(r.svg.includes(`viewBox="0 0 ${r.width.toFixed(2)} ${r.height.toFixed(2)}"`), 'the figure has another size');
  const pixels = Uint8Array.from(csect.renderCells(w, h));
  let checked = 0;
  for (let y = 0.5; y < h; y += 9) {
    for (let x = 0.5; x < w; x += 9) {
      const p = csect.probeSection(x * r.width / w, y * r.height / h);
      const at = (Math.floor(y) * w + Math.floor(x)) * 4;
      if (!p.inside) continue;
      const m = p.text.match(/(-?\d+)° from A, depth \d+ km \(layer (\d+),/);
      const fill = fills[(Number(m[1]) + 1) * 50 + Number(m[2]) - 1];
      const hex = '#' + [...pixels.slice(at, at + 3)].map((v) => v.toString(16).padStart(2, '0')).join('');
      assert.equal(hex, fill, `at ${x}, ${y}: ${p.text}`);
      assert.equal(pixels[at + 3], 255);
      checked += 1;
    }
  }
  assert.ok(checked > 500, `${checked} cells checked`);
  assert.equal(pixels[(5 * 1000 + 5) * 4 + 3], 0, 'painted outside the wedge');
});
