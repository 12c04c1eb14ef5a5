// netCDF models in the explorer's module, under node: classic, 64-bit
// offset and CDF-5 files read through the page's lazy Blob protocol, and
// netCDF-4 files through h5wasm, made at test time by python3-netCDF4. Their
// sections agree with native csect --netcdf on the same files, sample for
// sample (within 1e-5 relative), missing samples included; a model is not
// read whole; the map paints its nodes, no data hatched.
import { test, before } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { createRequire } from 'node:module';
import h5wasm from 'h5wasm/node';
import { answered, compareSamples, lazyClassicSource, loadModule, makeNetcdfModel, nativeMessage, nativeNetcdfSection, tempDir } from './common.mjs';

const require = createRequire(import.meta.url);
const { csectHdf5Source } = require('../hdf5_source.js');

let csect, dir;

before(async () => {
  csect = await loadModule();
  await h5wasm.ready;
  dir = tempDir('csect-web-nc-');
});

function request(c, options = {}) {
  return { lat1: c.a[0], lon1: c.a[1], lat2: c.b[0], lon2: c.b[1], interp: c.interp || 'bilinear', reference: 'absolute',
    rangeMin: '', rangeMax: '', depthMin: '', depthMax: '', label: '', cmap: '', ...options };
}

const list = (v) => {
  const out = [];
  for (let i = 0; i < v.size(); ++i) out.push(v.get(i));
  v.delete();
  return out;
};

async function open(file, variable) {
  if (fs.readFileSync(file).subarray(0, 4).toString('latin1').startsWith('CDF')) {
    const source = lazyClassicSource(file);
    const r = await answered(() => csect.openNetcdf(path.basename(file), 'classic', source.size, source, variable), source);
    return { r: { ...r, variables: list(r.variables), depths: list(r.depths) }, source };
  }
  const source = { ...csectHdf5Source(new h5wasm.File(file, 'r')), passes: 0 };
  const r = csect.openNetcdf(path.basename(file), 'hdf5', fs.statSync(file).size, source, variable);
  return { r: { ...r, variables: list(r.variables), depths: list(r.depths) }, source };
}

// The sections: across the hole of missing values at depth, the dateline,
// over a pole, along a meridian west of Greenwich, nearest and bilinear.
const kCases = [
  { name: 'through the hole, bilinear', a: ['0', '0'], b: ['0', '60'], interp: 'bilinear' },
  { name: 'through the hole, nearest', a: ['-15', '25'], b: ['15', '35'], interp: 'nearest' },
  { name: 'across the dateline', a: ['10', '170'], b: ['-10', '-170'] },
  { name: 'over the north pole', a: ['80', '0'], b: ['80', '180'] },
  { name: 'along a meridian west of Greenwich', a: ['60', '-20'], b: ['-60', '-20'], interp: 'nearest' },
];

const kModels = [
  { format: 'NETCDF3_CLASSIC', step: 2, levels: 12 },
  { format: 'NETCDF3_64BIT_OFFSET', step: 2.5, levels: 10, west: true },
  { format: 'NETCDF3_64BIT_DATA', step: 3, levels: 8, perturbation: true, descendingLat: true },
  { format: 'NETCDF4', step: 2, levels: 12, perturbation: true },
  { format: 'NETCDF4_CLASSIC', step: 2.5, levels: 10, west: true },
];

test('sections agree with csect --netcdf on classic, 64-bit offset, CDF-5 and netCDF-4 files', async (t) => {
  for (const m of kModels) {
    const file = makeNetcdfModel(path.join(dir, m.format.toLowerCase() + '.nc'), m);
    const variable = m.perturbation ? 'dvs' : 'vs';
    const { r, source } = await open(file, variable);
    assert.equal(r.ok, true, `${m.format}: ${r.message}`);
    assert.deepEqual(r.variables, [variable, 'vp'], m.format);
    assert.equal(r.layers, m.levels);
    assert.equal(r.perturbation, Boolean(m.perturbation));
    let missing = 0;
    for (const c of kCases) {
      const s = await answered(() => csect.cutSection(request(c)), source);
      assert.equal(s.ok, true, `${m.format}, ${c.name}: ${s.message}`);
      assert.equal(s.textFiles, false);
      const page = csect.sectionSamples();
      const native = nativeNetcdfSection(dir, file, c, ['--var', variable]);
      const report = compareSamples(page, native);
      assert.ok(!Array.isArray(report), `${m.format}, ${c.name}: ${JSON.stringify(report)}`);
      missing += report.missing;
    }
    assert.ok(missing > 0, `${m.format}: no section met the hole`);
    t.diagnostic(`${m.format}: ${kCases.length} sections identical to csect --netcdf within 1e-5, ${missing} missing samples; ` +
      `${source.passes} fetches`);
  }
});

test('a model is read where the sections and the map need it, not whole', async (t) => {
  const file = makeNetcdfModel(path.join(dir, 'fine.nc'), { format: 'NETCDF3_64BIT_OFFSET', step: 0.5, levels: 24 });
  const size = fs.statSync(file).size;
  const { r, source } = await open(file, 'vs');
  assert.equal(r.ok, true, r.message);
  const opened = source.fetched;
  const s = await answered(() => csect.cutSection(request({ a: ['38', '110'], b: ['38', '150'] })), source);
  assert.equal(s.ok, true, s.message);
  const map = await answered(() => csect.mapSvg({ layer: 5, reference: 'absolute', rangeMin: '', rangeMax: '', label: '',
    interp: 'bilinear', cmap: '' }), source);
  assert.equal(map.ok, true, map.message);
  t.diagnostic(`${size} bytes: ${opened} read to open, ${source.fetched} after a section and a map level`);
  // Two of 48 levels for the map and a band of rows for each level of the section.
  assert.ok(source.fetched < size / 8, `${source.fetched} of ${size} bytes read`);
});

test('the map paints the model\'s nodes on the section\'s scale, no data hatched', async () => {
  const file = path.join(dir, 'netcdf4.nc');
  const { r, source } = await open(file, 'dvs');
  assert.equal(r.ok, true, r.message);
  const s = await answered(() => csect.cutSection(request({ a: ['0', '0'], b: ['0', '60'] })), source);
  assert.equal(s.ok, true, s.message);
  const layer = r.layers;  // the deepest: the hole
  const map = await answered(() => csect.mapSvg({ layer, reference: 'absolute', rangeMin: '', rangeMax: '', label: '',
    interp: 'bilinear', cmap: '' }), source);
  assert.equal(map.ok, true, map.message);
  assert.match(map.svg, /shear-wave velocity perturbation \(percent\)/);
  const w = 800, h = 470;
  const px = Uint8Array.from(csect.renderMap(w, h));
  const at = (lat, lon) => { const i = Math.floor(40 + 2 * (lon + 180)), j = Math.floor(12 + 2 * (90 - lat)); return [...px.slice((j * w + i) * 4, (j * w + i) * 4 + 4)]; };
  // In the hole: grey hatching (equal channels); outside it, a colour of the diverging scale; beyond the frame, nothing.
  const hole = [at(0, 30), at(1, 31), at(-2, 27)];
  assert.ok(hole.every(([r0, g, b, a]) => r0 === g && g === b && a === 255), JSON.stringify(hole));
  const outside = at(45, -100);
  assert.ok(outside[3] === 255 && !(outside[0] === outside[1] && outside[1] === outside[2]), JSON.stringify(outside));
  assert.equal(at(95, 0)[3], 0);
  // The readout samples the model as the section does.
  const q = csect.probeMap(40 + 2 * (30 + 180), 12 + 2 * 90);
  assert.match(q.text, /^0\.00° 30\.00°E, depth 2880 km \(layer \d+\): no data$/);
});

test('a file csect refuses is refused with its message', async () => {
  const file = path.join(dir, 'netcdf3_classic.nc');
  // Two data variables and none chosen: csect's own message.
  const { r } = await open(file, '');
  assert.equal(r.ok, false);
  assert.equal(r.message, nativeMessage(dir, [file, '0', '0', '10', '10']).replace(file, path.basename(file)));
  assert.deepEqual(r.variables, ['vs', 'vp']);
  // A damaged header.
  const bad = path.join(dir, 'cut.nc');
  fs.writeFileSync(bad, fs.readFileSync(file).subarray(0, 300));
  const cut = await open(bad, 'vs');
  assert.equal(cut.r.ok, false);
  assert.equal(cut.r.message, nativeMessage(dir, ['--var', 'vs', bad, '0', '0', '10', '10']).replace(bad, 'cut.nc'));
});

test('a profile at a point is the section\'s column there, with PREM and ak135 beside absolute values', async () => {
  for (const [name, variable, absolute] of [['netcdf3_64bit_offset.nc', 'vs', true], ['netcdf4.nc', 'dvs', false]]) {
    const { r, source } = await open(path.join(dir, name), variable);
    assert.equal(r.ok, true, r.message);
    for (const interp of ['bilinear', 'nearest']) {
      const s = await answered(() => csect.cutSection(request({ a: ['12.3', '-33.3'], b: ['40', '10'], interp })), source);
      assert.equal(s.ok, true, s.message);
      const samples = csect.sectionSamples();
      const np = samples.distance.length;
      const p = await answered(() => csect.profileAt(samples.lat[0], samples.lon[0], interp, 'absolute', ''), source);
      assert.equal(p.ok, true, p.message);
      const values = list(p.value), depth = list(p.depth), prem = list(p.prem), ak135 = list(p.ak135);
      assert.deepEqual(depth, Array.from(samples.depth));
      assert.deepEqual(values.map((v) => (Number.isNaN(v) ? null : v)),
        Array.from(samples.depth, (_, d) => samples.values[d * np]).map((v) => (Number.isNaN(v) ? null : v)), `${name} ${interp}`);
      assert.equal(prem.length, absolute ? depth.length : 0);
      assert.equal(ak135.length, absolute ? depth.length : 0);
      // At 20 km, PREM's lower crust (3.9 km/s); the mantle's below, rising to 7.26 above the core.
      if (absolute) assert.ok(prem[0] === 3.9 && prem.every((v) => v >= 3.9 && v < 7.3), JSON.stringify(prem));
      assert.match(p.svg, absolute ? /PREM vs/ : /^(?![\s\S]*PREM)/);
    }
  }
});

test('the difference of two models along one track: the first\'s samples minus the second\'s at its points and depths', async () => {
  const other = await loadModule(), third = await loadModule();
  const openIn = async (m, file) => {
    const source = lazyClassicSource(file);
    const r = await answered(() => m.openNetcdf(path.basename(file), 'classic', source.size, source, 'vs'), source);
    assert.equal(r.ok, true, r.message);
    return source;
  };
  const a = path.join(dir, 'netcdf3_classic.nc');
  const b = makeNetcdfModel(path.join(dir, 'other.nc'), { format: 'NETCDF3_64BIT_OFFSET', step: 2.5, levels: 10, west: true });
  const { source: sa } = await open(a, 'vs');
  const sb = await openIn(other, b), sc = await openIn(third, a);
  const c = { a: ['-5', '-10'], b: ['5', '60'], interp: 'bilinear' };  // through the hole
  assert.equal((await answered(() => csect.cutSection(request(c)), sa)).ok, true);
  const first = csect.sectionSamples();
  // The second model at its own section's points and depths is that section.
  assert.equal((await answered(() => other.cutSection(request(c)), sb)).ok, true);
  const own = other.sectionSamples();
  const back = await answered(() => other.sampleAt(own.lat, own.lon, own.depth, 'bilinear'), sb);
  assert.deepEqual(list(back.values).map((v) => (Number.isNaN(v) ? null : Math.fround(v))), Array.from(own.values, (v) => (Number.isNaN(v) ? null : v)));
  // At the first's points and depths, subtracted from the first's.
  const at = await answered(() => other.sampleAt(first.lat, first.lon, first.depth, 'bilinear'), sb);
  assert.equal(at.ok, true, at.message);
  const theirs = list(at.values);
  third.setSubtract(theirs, 'vs: netcdf3_classic.nc minus other.nc (km/s)');
  const d = await answered(() => third.cutSection(request(c)), sc);
  assert.equal(d.ok, true, d.message);
  assert.equal(d.diverging, true);
  assert.match(third.sectionSvg(), /vs: netcdf3_classic\.nc minus other\.nc \(km\/s\)/);
  const diff = third.sectionSamples();
  let missing = 0;
  for (let i = 0; i < first.values.length; ++i) {
    const want = first.values[i] - theirs[i];
    if (Number.isNaN(want)) { missing += 1; assert.ok(Number.isNaN(diff.values[i]), `sample ${i}`); continue; }
    assert.ok(Math.abs(diff.values[i] - want) < 1e-12, `sample ${i}: ${diff.values[i]} against ${want}`);
  }
  assert.ok(missing > 0 && missing < first.values.length / 4, `${missing} missing`);
});
