// What the explorer's tests share: where the builds are, native csect and
// csect-plot runs in fresh temporary directories, and the comparison of the
// page's section files with native csect's, with its stated tolerance.
import { execFileSync, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { createRequire } from 'node:module';

export const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const webDir = process.env.CSECT_WEB_DIR || path.join(root, 'build/web');
export const nativeDir = process.env.CSECT_NATIVE_DIR || path.join(root, 'build/release');
export const bin = (name) => path.join(nativeDir, name);

export function loadModule() {
  const require = createRequire(import.meta.url);
  return require(path.join(webDir, 'csect.js'))();
}

export function tempDir(prefix = 'csect-web-') {
  return fs.mkdtempSync(path.join(os.tmpdir(), prefix));
}

// The bundled example as the command line makes it.
export function nativeExample() {
  return execFileSync(bin('csect-make-model'), ['--layers', '50'], { encoding: 'latin1', maxBuffer: 1 << 24 });
}

// csect's one line for a failed run: a refusal on standard output, an error on standard error.
export function nativeMessage(dir, args) {
  const r = spawnSync(bin('csect'), args, { cwd: dir, encoding: 'latin1' });
  if (r.status === 0) return null;
  return (r.stdout + r.stderr).trim();
}

// csect-plot's one line for a failed run in `dir` (on its csect.rtv and AA.xy).
export function nativePlotMessage(dir, args) {
  const r = spawnSync(bin('csect-plot'), args, { cwd: dir, encoding: 'utf8' });
  return r.status === 0 ? null : r.stderr.trim();
}

// Native csect and csect-plot on one case, in `dir` (which holds model.txt).
export function nativeSection(dir, c, plotArgs) {
  const out = path.join(dir, 'out-' + Math.random().toString(36).slice(2));
  fs.mkdirSync(out);
  const interp = c.interp && c.interp !== 'nearest' ? ['--interp', c.interp] : [];
  execFileSync(bin('csect'), [...interp, '--output-dir', out, 'model.txt', c.a[0], c.a[1], c.b[0], c.b[1]], { cwd: dir });
  execFileSync(bin('csect-plot'), ['--section', path.join(out, 'csect.rtv'), '--track', path.join(out, 'AA.xy'),
    ...plotArgs, '-o', path.join(out, 'csect.svg')], { cwd: dir });
  const read = (name) => fs.readFileSync(path.join(out, name), name.endsWith('.svg') ? 'utf8' : 'latin1');
  return { rtv: read('csect.rtv'), xy: read('AA.xy'), svg: read('csect.svg'), out };
}

// csect-plot on files already written (the page's own), into an SVG.
export function nativePlot(dir, rtv, xy, plotArgs) {
  const out = path.join(dir, 'plot-' + Math.random().toString(36).slice(2));
  fs.mkdirSync(out);
  fs.writeFileSync(path.join(out, 'csect.rtv'), rtv, 'latin1');
  fs.writeFileSync(path.join(out, 'AA.xy'), xy, 'latin1');
  execFileSync(bin('csect-plot'), ['--section', path.join(out, 'csect.rtv'), '--track', path.join(out, 'AA.xy'),
    ...plotArgs, '-o', path.join(out, 'csect.svg')], { cwd: dir });
  return fs.readFileSync(path.join(out, 'csect.svg'), 'utf8');
}

// Units in the last place between two floats written in their shortest form.
const f32 = new Float32Array(1);
const i32 = new Int32Array(f32.buffer);
function orderedBits(text) {
  f32[0] = Number(text);
  const i = i32[0];
  return i < 0 ? -(i & 0x7fffffff) : i;
}
export function ulps(a, b) { return Math.abs(orderedBits(a) - orderedBits(b)); }

// The page's maths library (musl's, in the wasm) is not glibc's: sinf, cosf
// and atan2f differ in their last bits on a few per cent of inputs, so that
// a point of the path can come out a few units in the last place away from
// the native one. The tolerance, stated:
// - AA.xy: the same number of lines; each coordinate within
//   kTrackToleranceDeg of the native one (most are identical; a float near
//   360 degrees has a last place of 3e-5 degrees, and the path's points
//   come from arithmetic on such values);
// - csect.rtv: the same lines, the index and radius columns identical; a
//   value identical, except under a point whose track line differs, where it
//   is within kValueTolerance (bilinear weights move by as little as the
//   point did) or, with nearest sampling, may be the neighbouring node's
//   (a point that sits on the half-way line between two nodes).
export const kTrackToleranceDeg = 5e-5;  // about 5 m on the ground
export const kValueTolerance = 0.0002;

// - the walk: csect walks the arc's whole degrees, trunc(arc length). An arc
//   of a whole degree to within the maths' last bits (endpoints typed as
//   whole degrees on a meridian or the equator, 0 0 to 45 0) can come out
//   a hair short of it on one side and not on the other: the page's walk then
//   holds one point more or less. The points both walk agree as above; the
//   index column may then be shifted by one throughout (it is centred on
//   the walk). Allowed only where the arc lies within kWholeArcDeg of a whole
//   degree.
export const kWholeArcDeg = 1e-4;

// The arc length csect computes, in double precision, with the path's pi.
export function arcDegrees(c) {
  const pi = 3.1416593;
  const v = (lat, lon) => {
    const the = (90 - Number(lat)) * pi / 180, phe = Number(lon) * pi / 180;
    return [Math.sin(the) * Math.cos(phe), Math.sin(the) * Math.sin(phe), Math.cos(the)];
  };
  const a = v(...c.a), b = v(...c.b);
  const dot = Math.min(1, Math.max(-1, a[0] * b[0] + a[1] * b[1] + a[2] * b[2]));
  return Math.acos(dot) * 180 / pi;
}

export function compareSection(page, native, interp, c) {
  let pageXy = page.xy.trimEnd().split('\n');
  let nativeXy = native.xy.trimEnd().split('\n');
  const report = { trackLines: nativeXy.length, trackDiffer: 0, maxTrackDiff: 0, maxUlps: 0, valuesDiffer: 0,
    maxValueDiff: 0, walkDiffers: false, problems: [] };
  let pageRtv = page.rtv.split('\n');
  let nativeRtv = native.rtv.split('\n');
  let indexShift = 0;
  if (pageXy.length !== nativeXy.length) {
    const arc = arcDegrees(c);
    if (!(Math.abs(pageXy.length - nativeXy.length) === 1 && Math.abs(arc - Math.round(arc)) <= kWholeArcDeg)) {
      report.problems.push(`AA.xy: ${pageXy.length} lines, native ${nativeXy.length} (arc ${arc} degrees)`);
      return report;
    }
    report.walkDiffers = true;
    const groups = Math.min(pageXy.length, nativeXy.length);
    const layers = (nativeRtv.length - 1) / nativeXy.length;
    indexShift = Number(pageRtv[0].slice(0, 4)) - Number(nativeRtv[0].slice(0, 4));
    if (Math.abs(indexShift) > 1) report.problems.push(`the index column moved by ${indexShift}`);
    pageXy = pageXy.slice(0, groups);
    nativeXy = nativeXy.slice(0, groups);
    pageRtv = [...pageRtv.slice(0, groups * layers), ''];
    nativeRtv = [...nativeRtv.slice(0, groups * layers), ''];
  }
  const moved = [];
  for (let i = 0; i < nativeXy.length; ++i) {
    if (pageXy[i] === nativeXy[i]) { moved.push(false); continue; }
    const p = pageXy[i].split(' '), n = nativeXy[i].split(' ');
    const d = Math.max(Math.abs(Number(p[0]) - Number(n[0])), Math.abs(Number(p[1]) - Number(n[1])));
    const u = Math.max(ulps(p[0], n[0]), ulps(p[1], n[1]));
    report.trackDiffer += 1;
    report.maxTrackDiff = Math.max(report.maxTrackDiff, d);
    report.maxUlps = Math.max(report.maxUlps, u);
    if (!(d <= kTrackToleranceDeg)) report.problems.push(`AA.xy line ${i + 1}: ${pageXy[i]} against ${nativeXy[i]} (${d} degrees)`);
    moved.push(true);
  }
  if (pageRtv.length !== nativeRtv.length) {
    report.problems.push(`csect.rtv: ${pageRtv.length} lines, native ${nativeRtv.length}`);
    return report;
  }
  const layers = (nativeRtv.length - 1) / nativeXy.length;
  for (let i = 0; i < nativeRtv.length; ++i) {
    const n = nativeRtv[i];
    let p = pageRtv[i];
    // The index column shifted with the walk's length compared as the native one.
    if (indexShift !== 0 && p) p = String(Number(p.slice(0, 4)) - indexShift).padStart(4) + p.slice(4);
    if (p === n) continue;
    const where = `csect.rtv line ${i + 1}: "${p}" against "${n}"`;
    if (p.slice(0, 11) !== n.slice(0, 11)) { report.problems.push(where + ' (index or radius)'); continue; }
    const d = Math.abs(Number(p.slice(11)) - Number(n.slice(11)));
    report.valuesDiffer += 1;
    report.maxValueDiff = Math.max(report.maxValueDiff, d);
    const group = Math.floor(i / layers);
    if (!moved[group]) report.problems.push(where + ' under an identical track point');
    else if (interp !== 'nearest' && !(d <= kValueTolerance)) report.problems.push(where + ` (${d.toFixed(4)})`);
  }
  return report;
}

// The endpoint pairs: the manual pages' worked examples, the README's two
// pictures, the dateline, the poles, meridians and near-antipodes.
export const kCases = [
  { name: 'csect(1) example', a: ['30', '100'], b: ['40', '120'], interp: 'bilinear' },
  { name: 'examples/control.txt', a: ['30', '100'], b: ['40', '120'], interp: 'nearest' },
  { name: 'csect-plot(1) example, the slab', a: ['38', '110'], b: ['38', '150'], interp: 'nearest' },
  { name: 'the README slab', a: ['38', '110'], b: ['38', '150'], interp: 'bilinear' },
  { name: 'the README plume', a: ['20', '180'], b: ['20', '230'], interp: 'bilinear' },
  { name: 'across the dateline', a: ['10', '170'], b: ['-10', '-170'], interp: 'nearest' },
  { name: 'along the dateline', a: ['-30', '180'], b: ['30', '-180'], interp: 'bilinear' },
  { name: 'over the north pole', a: ['80', '0'], b: ['80', '180'], interp: 'nearest' },
  { name: 'from the south pole', a: ['-90', '0'], b: ['-40', '60'], interp: 'bilinear' },
  { name: 'over the south pole', a: ['-70', '30'], b: ['-60', '-150'], interp: 'nearest' },
  { name: 'along a meridian', a: ['60', '20'], b: ['-60', '20'], interp: 'nearest' },
  { name: 'along the Greenwich meridian', a: ['0', '0'], b: ['45', '0'], interp: 'bilinear' },
  { name: 'along the equator', a: ['0', '0'], b: ['0', '90'], interp: 'nearest' },
  { name: 'near-antipodes, the longest arc', a: ['0', '0'], b: ['0', '179.5'], interp: 'nearest' },
  { name: 'near-antipodes, bilinear', a: ['10', '20'], b: ['-10', '-160.5'], interp: 'bilinear' },
  { name: 'near-antipodes, oblique', a: ['35.5', '-120.25'], b: ['-35', '59'], interp: 'nearest' },
  { name: 'short arc', a: ['45', '45'], b: ['45.5', '45.5'], interp: 'bilinear' },
  { name: 'a whole-degree arc on the equator', a: ['0', '-30'], b: ['0', '30'], interp: 'nearest' },
  { name: 'a whole-degree arc on a meridian', a: ['-20', '100'], b: ['50', '100'], interp: 'bilinear' },
];

// --- netCDF models made at test time -------------------------------------------
// A global model on a regular grid (nodes from pole to pole, longitudes from
// 0 or -180), written by python3-netCDF4 in `format` (NETCDF3_CLASSIC,
// NETCDF3_64BIT_OFFSET, NETCDF3_64BIT_DATA, NETCDF4, NETCDF4_CLASSIC):
// absolute Vs in km/s (variable vs) or a perturbation dvs in percent, with a
// hole of missing values (its _FillValue) under 10 S to 10 N, 20 to 40 E at
// the deepest levels, and a second variable (vp) beside it.
export const python = '/usr/bin/python3';
export function makeNetcdfModel(file, { format = 'NETCDF3_CLASSIC', step = 2, levels = 20, perturbation = false,
  west = false, descendingLat = false } = {}) {
  const script = String.raw`
import sys, json, numpy as np, netCDF4
o = json.loads(sys.argv[1])
step = o['step']
lon = np.arange(-180 if o['west'] else 0, (180 if o['west'] else 360) - step / 2, step)
lat = np.arange(-90, 90 + step / 2, step)
if o['descendingLat']:
    lat = lat[::-1]
depth = np.linspace(20, 2880, o['levels'])
d, la, lo = np.meshgrid(depth, np.radians(lat), np.radians(lon), indexing='ij')
base = 3.2 + 0.0013 * d
anomaly = 3 * np.sin(2 * la) * np.cos(3 * lo + d / 700) + 1.5 * np.cos(5 * la + 2 * lo)
fill = -9999.0
nc = netCDF4.Dataset(o['file'], 'w', format=o['format'])
nc.createDimension('depth', len(depth))
nc.createDimension('latitude', len(lat))
nc.createDimension('longitude', len(lon))
z = o['format'].startswith('NETCDF4')
def var(name, dims, **kw):
    return nc.createVariable(name, 'f4' if name not in ('depth', 'latitude', 'longitude') else 'f8', dims, zlib=z, **kw)
v = var('depth', ('depth',)); v.units = 'km'; v.positive = 'down'; v[:] = depth
v = var('latitude', ('latitude',)); v.units = 'degrees_north'; v[:] = lat
v = var('longitude', ('longitude',)); v.units = 'degrees_east'; v[:] = lon
main = anomaly if o['perturbation'] else base * (1 + anomaly / 100)
hole = (d > 2000) & (np.abs(np.degrees(la)) <= 10) & (np.degrees(lo) >= 20) & (np.degrees(lo) <= 40)
main = np.where(hole, fill, main).astype('f4')
v = var('dvs' if o['perturbation'] else 'vs', ('depth', 'latitude', 'longitude'), fill_value=fill)
v.units = 'percent' if o['perturbation'] else 'km/s'
v.long_name = 'shear-wave velocity perturbation' if o['perturbation'] else 'shear-wave velocity'
v[:] = main
v = var('vp', ('depth', 'latitude', 'longitude')); v.units = 'km/s'; v.long_name = 'P-wave velocity'
v[:] = (1.8 * base * (1 + anomaly / 200)).astype('f4')
nc.close()
`;
  execFileSync(python, ['-c', script, JSON.stringify({ file, format, step, levels, perturbation, west, descendingLat })]);
  return file;
}

// Native csect --netcdf on a netCDF model, in `dir`: the section's samples.
export function nativeNetcdfSection(dir, model, c, extra = []) {
  const out = path.join(dir, 'section-' + Math.random().toString(36).slice(2) + '.nc');
  const interp = c.interp ? ['--interp', c.interp] : [];
  execFileSync(bin('csect'), ['--netcdf', out, ...interp, ...extra, model, c.a[0], c.a[1], c.b[0], c.b[1]], { cwd: dir });
  const script = String.raw`
import sys, json, netCDF4, numpy as np
nc = netCDF4.Dataset(sys.argv[1])
names = [n for n, v in nc.variables.items() if v.dimensions == ('depth', 'distance')]
v = nc.variables[names[0]]
v.set_auto_mask(False)
vals = np.array(v[:], dtype='f8')
fill = getattr(v, '_FillValue', None)
vals = [None if (np.isnan(x) or (fill is not None and x == fill)) else float(x) for x in vals.ravel()]
print(json.dumps({'distance': nc.variables['distance'][:].tolist(), 'depth': nc.variables['depth'][:].tolist(),
  'lat': nc.variables['latitude'][:].tolist(), 'lon': nc.variables['longitude'][:].tolist(), 'values': vals}))
`;
  return JSON.parse(execFileSync(python, ['-c', script, out], { encoding: 'utf8', maxBuffer: 1 << 28 }));
}

// A classic file served to the module as the page serves it: blocks of the
// file fetched asynchronously when a read wanted them, then asked again.
// `fetched` counts the bytes read from the file.
export function lazyClassicSource(file) {
  const kBlock = 1 << 16;
  const size = fs.statSync(file).size;
  const blocks = new Map();
  const wanted = new Set();
  const source = {
    kind: 'classic', size, fetched: 0, passes: 0,
    readAt(offset, n) {
      if (offset >= size) return new Uint8Array(0);
      const end = Math.min(offset + n, size);
      const out = new Uint8Array(end - offset);
      let complete = true;
      for (let b = Math.floor(offset / kBlock); b * kBlock < end; ++b) {
        const block = blocks.get(b);
        if (!block) { wanted.add(b); complete = false; continue; }
        const from = Math.max(offset, b * kBlock), to = Math.min(end, b * kBlock + block.length);
        out.set(block.subarray(from - b * kBlock, to - b * kBlock), from - offset);
      }
      return complete ? out : null;
    },
    async fetchWanted() {
      const fd = await fs.promises.open(file);
      for (const b of wanted) {
        const buf = Buffer.alloc(Math.min(kBlock, size - b * kBlock));
        await fd.read(buf, 0, buf.length, b * kBlock);
        blocks.set(b, new Uint8Array(buf.buffer, buf.byteOffset, buf.length));
        source.fetched += buf.length;
      }
      await fd.close();
      const any = wanted.size > 0;
      wanted.clear();
      return any;
    },
  };
  return source;
}

// Asks the module until every read it made was answered.
export async function answered(ask, source) {
  for (let pass = 0; pass < 64; ++pass) {
    const r = ask();
    if (!r.pending) return r;
    source.passes += 1;
    if (!(await source.fetchWanted())) throw new Error('pending with nothing wanted');
  }
  throw new Error('too many passes');
}

// Page and native samples agree: the same points and depths, missing at the
// same places, each value within `relative` of the native one.
export function compareSamples(page, native, relative = 1e-5) {
  const problems = [];
  const np = native.distance.length, nd = native.depth.length;
  if (page.distance.length !== np || page.depth.length !== nd) {
    return [`${page.distance.length} points x ${page.depth.length} depths, native ${np} x ${nd}`];
  }
  for (let p = 0; p < np; ++p) {
    if (Math.abs(page.distance[p] - native.distance[p]) > 1e-9) problems.push(`distance ${p}: ${page.distance[p]} against ${native.distance[p]}`);
    if (Math.abs(page.lat[p] - native.lat[p]) > 1e-9 || Math.abs(page.lon[p] - native.lon[p]) > 1e-9) {
      problems.push(`point ${p}: ${page.lat[p]} ${page.lon[p]} against ${native.lat[p]} ${native.lon[p]}`);
    }
  }
  for (let d = 0; d < nd; ++d) if (Math.abs(page.depth[d] - native.depth[d]) > 1e-9) problems.push(`depth ${d}: ${page.depth[d]} against ${native.depth[d]}`);
  let missing = 0;
  for (let i = 0; i < np * nd; ++i) {
    const a = page.values[i], b = native.values[i];
    if (b === null) {
      missing += 1;
      if (!Number.isNaN(a)) problems.push(`sample ${i}: ${a} where native has none`);
    } else if (!(Math.abs(a - b) <= relative * Math.abs(b))) {
      problems.push(`sample ${i}: ${a} against ${b}`);
    }
    if (problems.length > 5) break;
  }
  return problems.length ? problems : { missing };
}
