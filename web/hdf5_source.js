// A netCDF-4 (HDF5) file opened by h5wasm, handed to the module as its
// storage wants it: the dimensions (netCDF's dimension scales), the
// variables with their type, dimensions, chunks and attributes, and windows
// of values as raw bytes. The module decides the conventions; this only
// reads. Shared by the page and its tests (a plain script: no imports).
'use strict';

// netCDF's type numbers (netcdf/storage.hpp).
const kNcTypes = { byte: 1, char: 2, short: 3, int: 4, float: 5, double: 6, ubyte: 7, ushort: 8, uint: 9, int64: 10, uint64: 11, string: 12 };
// What netCDF-4 keeps in HDF5 attributes of its own.
const kInternal = new Set(['_Netcdf4Coordinates', '_Netcdf4Dimid', 'CLASS', 'NAME', 'REFERENCE_LIST', 'DIMENSION_LIST',
  '_NCProperties', '_nc3_strict', '_SuperblockVersion', '_IsNetcdf4']);
const kPhony = 'This is a netCDF dimension but not a netCDF variable';

function ncType(meta) {
  if (meta.type === 0) {
    return { 1: meta.signed ? 'byte' : 'ubyte', 2: meta.signed ? 'short' : 'ushort', 4: meta.signed ? 'int' : 'uint',
      8: meta.signed ? 'int64' : 'uint64' }[meta.size];
  }
  if (meta.type === 1) return meta.size === 4 ? 'float' : meta.size === 8 ? 'double' : undefined;
  if (meta.type === 3) return 'string';
  return undefined;
}

function attributeList(attrs) {
  const out = [];
  for (const [name, a] of Object.entries(attrs)) {
    if (kInternal.has(name)) continue;
    let meta, value;
    try {
      meta = a.metadata;
      value = a.value;
    } catch (err) {
      continue;  // a type h5wasm cannot read: not one the conventions use
    }
    const type = ncType(meta);
    if (!type) continue;
    if (type === 'string') {
      const text = Array.isArray(value) ? String(value[0] ?? '') : String(value ?? '');
      out.push({ name, type: kNcTypes.char, length: text.length, text, numbers: [] });
    } else {
      const numbers = typeof value === 'number' || typeof value === 'bigint' ? [Number(value)] : Array.from(value, Number);
      out.push({ name, type: kNcTypes[type], length: numbers.length, text: '', numbers });
    }
  }
  return out;
}

function textAttribute(d, name) {
  try {
    const a = d.attrs[name];
    return a ? String(a.value) : '';
  } catch (err) {
    return '';
  }
}

function numberAttribute(d, name) {
  try {
    const a = d.attrs[name];
    if (!a) return null;
    const v = a.value;
    return typeof v === 'number' ? v : Number(v[0]);
  } catch (err) {
    return null;
  }
}

// A box of a variable's values (start, count, values: a typed array, the
// last dimension fastest) holds a window when the window lies within it;
// the window's bytes are then cut out of it.
const csectWithin = (box, start, count) => start.every((s, i) => s >= box.start[i] && s + count[i] <= box.start[i] + box.count[i]);
function csectCutWindow(box, start, count, size) {
  const rank = count.length;
  const out = new Uint8Array(count.reduce((a, b) => a * b, 1) * size);
  const bytes = new Uint8Array(box.values.buffer, box.values.byteOffset, box.values.byteLength);
  const stride = new Array(rank).fill(1);
  for (let i = rank - 2; i >= 0; --i) stride[i] = stride[i + 1] * box.count[i + 1];
  const run = count[rank - 1] * size;
  let o = 0;
  const index = new Array(rank).fill(0);
  const total = count.slice(0, rank - 1).reduce((a, b) => a * b, 1);
  for (let r = 0; r < total; ++r) {
    let at = start[rank - 1] - box.start[rank - 1];
    for (let i = 0; i < rank - 1; ++i) at += (start[i] + index[i] - box.start[i]) * stride[i];
    out.set(bytes.subarray(at * size, at * size + run), o);
    o += run;
    for (let i = rank - 2; i >= 0; --i) {
      if (++index[i] < count[i]) break;
      index[i] = 0;
    }
  }
  return out;
}

// `file` an h5wasm File.
function csectHdf5Source(file) {
  const datasets = [];
  const visit = (group, prefix) => {
    for (const key of group.keys()) {
      const item = group.get(key);
      if (!item) continue;
      if (item.type === 'Dataset') datasets.push({ name: prefix + key, d: item });
    }
  };
  visit(file, '');
  // The dimensions: the dimension scales, by their netCDF ids.
  const dims = [];
  for (const { name, d } of datasets) {
    if (textAttribute(d, 'CLASS') !== 'DIMENSION_SCALE') continue;
    const id = numberAttribute(d, '_Netcdf4Dimid');
    dims.push({ id: id === null ? dims.length : id, name, length: d.shape[0] });
  }
  dims.sort((a, b) => a.id - b.id);
  const index = new Map(dims.map((dim, i) => [dim.id, i]));
  const vars = [];
  const handles = [];
  for (const { name, d } of datasets) {
    if (textAttribute(d, 'NAME').startsWith(kPhony)) continue;
    const type = ncType(d.metadata);
    if (!type || type === 'string') continue;
    const shape = d.shape || [];
    let dimIds = null;
    try {
      const c = d.attrs._Netcdf4Coordinates;
      if (c) dimIds = Array.from(c.value, Number);
    } catch (err) { /* none */ }
    if (!dimIds || dimIds.length !== shape.length) {
      if (textAttribute(d, 'CLASS') === 'DIMENSION_SCALE' && shape.length === 1) {
        dimIds = [numberAttribute(d, '_Netcdf4Dimid') ?? dims.find((x) => x.name === name).id];
      } else {
        // By length, where one dimension has it.
        dimIds = shape.map((n) => {
          const same = dims.filter((x) => x.length === n);
          return same.length === 1 ? same[0].id : -1;
        });
      }
    }
    const dimIndex = dimIds.map((id) => (index.has(id) ? index.get(id) : -1));
    vars.push({ name, type: kNcTypes[type], dims: dimIndex, chunks: d.metadata.chunks || [], attrs: attributeList(d.attrs) });
    handles.push(d);
  }
  // HDF5 inflates a whole chunk for any part of it, and h5wasm keeps none:
  // the windows asked together are read as one box, widened to whole
  // chunks, which is kept (one per variable, within kKeptValues) for the
  // windows that follow within it.
  const kKeptValues = 32 << 20;
  const boxes = new Map();
  function readBox(v, start, count) {
    const values = handles[v].slice(start.map((x, i) => [x, x + count[i]]));
    return { start, count, values };
  }
  // The boxes that hold `windows`: for each variable the kept box, read
  // anew when it does not hold them all (or, beyond kKeptValues, the
  // windows themselves).
  function readBoxes(windows) {
    const out = [];
    const byVar = new Map();
    for (const [v, start, count] of windows) {
      if (!byVar.has(v)) byVar.set(v, []);
      byVar.get(v).push([start, count]);
    }
    for (const [v, list] of byVar) {
      const box = boxFor(v, list);
      if (box) out.push({ v, start: box.start, count: box.count, values: box.values });
      else for (const [start, count] of list) out.push({ v, ...readBox(v, start, count) });
    }
    return out;
  }
  function boxFor(v, list) {
    const d = handles[v];
    const shape = d.shape;
    if (!shape.length) return null;
    const chunks = d.metadata.chunks;
    const lo = shape.map((_, k) => Math.min(...list.map(([start]) => start[k])));
    const hi = shape.map((_, k) => Math.max(...list.map(([start, count]) => start[k] + count[k])));
    if (chunks) {
      for (let k = 0; k < shape.length; ++k) {
        lo[k] = Math.floor(lo[k] / chunks[k]) * chunks[k];
        hi[k] = Math.min(shape[k], Math.ceil(hi[k] / chunks[k]) * chunks[k]);
      }
    }
    const box = boxes.get(v);
    if (box && list.every(([start, count]) => csectWithin(box, start, count))) return box;
    const count = hi.map((h, k) => h - lo[k]);
    if (count.reduce((a, b) => a * b, 1) > kKeptValues) return null;
    const fresh = readBox(v, lo, count);
    boxes.set(v, fresh);
    return fresh;
  }
  function readMany(windows) {
    const byVar = new Map();
    windows.forEach(([v, start, count], i) => {
      if (!byVar.has(v)) byVar.set(v, []);
      byVar.get(v).push(i);
    });
    const out = new Array(windows.length);
    for (const [v, list] of byVar) {
      const d = handles[v];
      const shape = d.shape;
      const size = d.metadata.size;
      const chunks = d.metadata.chunks;
      if (!shape.length) {
        for (const i of list) out[i] = new Uint8Array(readBox(v, [], []).values.buffer.slice(0));
        continue;
      }
      // The box around the windows, widened to the chunks' edges.
      const lo = shape.map((_, k) => Math.min(...list.map((i) => windows[i][1][k])));
      const hi = shape.map((_, k) => Math.max(...list.map((i) => windows[i][1][k] + windows[i][2][k])));
      if (chunks) {
        for (let k = 0; k < shape.length; ++k) {
          lo[k] = Math.floor(lo[k] / chunks[k]) * chunks[k];
          hi[k] = Math.min(shape[k], Math.ceil(hi[k] / chunks[k]) * chunks[k]);
        }
      }
      const count = hi.map((h, k) => h - lo[k]);
      let box = boxes.get(v);
      if (!(box && list.every((i) => csectWithin(box, windows[i][1], windows[i][2])))) {
        box = null;
        if (count.reduce((a, b) => a * b, 1) <= kKeptValues) {
          box = readBox(v, lo, count);
          boxes.set(v, box);
        }
      }
      for (const i of list) {
        const [, start, cnt] = windows[i];
        if (box) {
          out[i] = csectCutWindow(box, start, cnt, size);
        } else {
          const values = readBox(v, start, cnt).values;
          out[i] = new Uint8Array(values.buffer, values.byteOffset, values.byteLength);
        }
      }
    }
    return out;
  }
  return {
    kind: 'hdf5',
    meta: { dims: dims.map(({ name, length }) => ({ name, length })), vars, attrs: attributeList(file.attrs) },
    read(v, start, count) { return readMany([[v, start, count]])[0]; },
    readMany,
    readBoxes,
    async fetchWanted() { return false; },  // every read is answered at once
  };
}

if (typeof module !== 'undefined') module.exports = { csectHdf5Source, csectCutWindow, csectWithin };
