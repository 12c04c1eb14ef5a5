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
