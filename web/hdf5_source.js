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
  return {
    kind: 'hdf5',
    meta: { dims: dims.map(({ name, length }) => ({ name, length })), vars, attrs: attributeList(file.attrs) },
    read(v, start, count) {
      const d = handles[v];
      const values = d.slice(start.map((s, i) => [s, s + count[i]]));
      return new Uint8Array(values.buffer, values.byteOffset, values.byteLength);
    },
    async fetchWanted() { return false; },  // every read is answered at once
  };
}

if (typeof module !== 'undefined') module.exports = { csectHdf5Source };
