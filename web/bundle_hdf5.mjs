// Makes the explorer's HDF5 worker: h5wasm (pinned by package-lock.json, its
// ES modules with the wasm inside) turned into one plain script, the
// netCDF-4 source beside it, and the worker's message loop. The page starts
// it from a Blob, so that a File is read lazily (WORKERFS) and never whole.
//   node bundle_hdf5.mjs OUTPUT (the script gzipped, in base64)
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const dist = path.join(here, 'node_modules/h5wasm/dist/esm');
const read = (name) => fs.readFileSync(path.join(dist, name), 'utf8');

let util = read('hdf5_util.js');
util = util.replace('import.meta.url', 'self.location.href').replace(/export default Module;\s*$/, '');
let hl = read('hdf5_hl.js');
hl = hl.replace(/^import ModuleFactory from '\.\/hdf5_util\.js';$/m, '')
  .replace(/^export default \w+;\s*$/m, '')
  .replace(/^export \{[^}]*\};\s*$/gm, '')
  .replace(/^export /gm, '');
for (const [name, text] of [['hdf5_util.js', util], ['hdf5_hl.js', hl]]) {
  if (/^\s*(import|export)\s/m.test(text)) throw new Error(name + ' keeps an import or export');
}
const source = fs.readFileSync(path.join(here, 'hdf5_source.js'), 'utf8');
const worker = `// h5wasm ${JSON.parse(fs.readFileSync(path.join(here, 'node_modules/h5wasm/package.json'), 'utf8')).version} (HDF5's licence: node_modules/h5wasm/LICENSE.txt)
'use strict';
const ModuleFactory = (() => {
${util}
return Module;
})();
const h5 = (() => {
${hl}
return { File, ready };
})();
${source}
let opened = null;
self.onmessage = async (event) => {
  const m = event.data;
  try {
    const M = await h5.ready;
    if (m.type === 'open') {
      if (opened) {
        opened.file.close();
        M.FS.unmount('/files');
      }
      try { M.FS.mkdir('/files'); } catch (err) { /* there already */ }
      M.FS.mount(M.FS.filesystems.WORKERFS, { files: [m.file] }, '/files');
      const file = new h5.File('/files/' + m.file.name, 'r');
      opened = { file, source: csectHdf5Source(file) };
      self.postMessage({ id: m.id, meta: opened.source.meta });
    } else {
      // Boxes of values that hold the windows asked for, copied over.
      const boxes = opened.source.readBoxes(m.windows).map((b) => ({ v: b.v, start: b.start, count: b.count,
        bytes: new Uint8Array(b.values.buffer, b.values.byteOffset, b.values.byteLength).slice().buffer }));
      self.postMessage({ id: m.id, boxes }, boxes.map((b) => b.bytes));
    }
  } catch (err) {
    self.postMessage({ id: m.id, error: String(err && err.message ? err.message : err) });
  }
};
`;
// Kept in the page gzipped and in base64 (the page unpacks it with the
// browser's DecompressionStream): the wasm inside is a string of raw bytes,
// which HTML text could not hold as it is, and a third of its size packed.
fs.writeFileSync(process.argv[2], zlib.gzipSync(Buffer.from(worker, 'utf8'), { level: 9 }).toString('base64'));
