// The explorer page's wiring: inputs, pointer and files to the module's
// functions, and what they return to the page. Every number shown comes from
// the module (csect's and csect-plot's own code); nothing is computed here.
'use strict';

(function () {
  const $ = (id) => document.getElementById(id);
  const ui = {
    example: $('example'), file: $('file'), modelStatus: $('model-status'),
    lat1: $('lat1'), lon1: $('lon1'), lat2: $('lat2'), lon2: $('lon2'), cut: $('cut'), hint: $('click-hint'),
    interp: $('interp'), reference: $('reference'), rangeMin: $('range-min'), rangeMax: $('range-max'), label: $('label'),
    depthMin: $('depth-min'), depthMax: $('depth-max'),
    layer: $('layer'), layerDepth: $('layer-depth'),
    map: $('map'), mapBase: $('map-base'), mapOverlay: $('map-overlay'), mapReadout: $('map-readout'),
    section: $('section'), cells: $('cells'), sectionReadout: $('section-readout'), commands: $('commands'), message: $('message'),
    notice: $('notice'), mapCells: $('map-cells'), variable: $('variable'), variableChoice: $('variable-choice'),
    secondFile: $('second-file'), secondVariable: $('second-variable'), secondPanel: $('second-panel'),
    secondName: $('second-name'), secondClose: $('second-close'), secondSection: $('second-section'),
    secondCells: $('second-cells'), secondMessage: $('second-message'), difference: $('difference'),
    cmap: $('cmap'), profile: $('profile'), profileMode: $('profile-mode'),
    downloadSvg: $('download-svg'), downloadRtv: $('download-rtv'), downloadXy: $('download-xy'), link: $('download-link'),
  };
  // What the page holds: the model's name and layers, the last section's
  // files, and timings for whoever measures the page.
  const state = { module: null, model: null, section: null, clickStage: 0, source: null,
    timings: { loads: [], sections: [], maps: [], opens: [], seconds: [] } };
  window.csectExplorer = state;

  const svgOnly = (text) => text.slice(text.indexOf('<svg'));

  function showMessage(text) {
    ui.message.textContent = text;
    ui.message.hidden = !text;
  }

  function showNotice(text) {
    ui.notice.textContent = text;
    ui.notice.hidden = !text;
  }

  function fromList(list) {
    const out = [];
    for (let i = 0; i < list.size(); ++i) out.push(list.get(i));
    list.delete();
    return out;
  }

  // --- the URL's fragment: endpoints and options ---------------------------
  const fragmentFields = {
    // A model from disk by its name (the URL cannot carry the file); none: the bundled example.
    file: () => (state.model && !state.model.example ? state.model.name : ''),
    a: () => ui.lat1.value + ',' + ui.lon1.value,
    b: () => ui.lat2.value + ',' + ui.lon2.value,
    interp: () => ui.interp.value,
    ref: () => ui.reference.value,
    layer: () => ui.layer.value,
    range: () => (ui.rangeMin.value || ui.rangeMax.value ? ui.rangeMin.value + ',' + ui.rangeMax.value : ''),
    depths: () => (ui.depthMin.value || ui.depthMax.value ? ui.depthMin.value + ',' + ui.depthMax.value : ''),
    label: () => ui.label.value,
    variable: () => (state.model && state.model.netcdf && state.model.variables.length > 1 ? state.model.variable : ''),
    cmap: () => ui.cmap.value,
    second: () => (state.second && state.second.model ? state.second.model.name : ''),
    'second-variable': () => (state.second && state.second.model ? state.second.model.variable : ''),
  };

  function writeFragment() {
    const p = new URLSearchParams();
    for (const [key, get] of Object.entries(fragmentFields)) {
      const v = get();
      if (v !== '') p.set(key, v);
    }
    history.replaceState(null, '', '#' + p.toString());
  }

  function readFragment() {
    const p = new URLSearchParams(location.hash.slice(1));
    const pair = (key, a, b) => {
      if (!p.has(key)) return;
      const [x, y] = p.get(key).split(',');
      a.value = x || '';
      b.value = y || '';
    };
    pair('a', ui.lat1, ui.lon1);
    pair('b', ui.lat2, ui.lon2);
    pair('range', ui.rangeMin, ui.rangeMax);
    pair('depths', ui.depthMin, ui.depthMax);
    const choose = (select, v) => {
      if (v !== null && [...select.options].some((o) => o.value === v)) select.value = v;
    };
    choose(ui.interp, p.get('interp'));
    choose(ui.reference, p.get('ref'));
    choose(ui.cmap, p.get('cmap'));
    if (p.has('label')) ui.label.value = p.get('label');
    return { layer: p.has('layer') ? Number(p.get('layer')) : null, label: p.has('label'), file: p.get('file'),
      variable: p.get('variable') || '', interp: p.has('interp'), ref: p.has('ref') };
  }

  // --- the model ---------------------------------------------------------------
  function loadModel(name, bytes, wantedLayer, example) {
    const t0 = performance.now();
    const r = state.module.loadModel(name, bytes);
    const ms = performance.now() - t0;
    const depths = fromList(r.depths);
    if (!r.ok) {
      // The model shown before stays, and the status says so.
      showMessage(r.hint ? r.message + '\n' + r.hint : r.message);
      if (state.model) ui.modelStatus.textContent = r.name + ' was not loaded; still ' + state.model.status;
      return false;
    }
    state.timings.loads.push({ name: r.name, bytes: bytes.length, ms });
    if (state.model && state.model.netcdf) {
      // From a netCDF model's options back to a text model's.
      ui.reference.value = 'global';
      ui.interp.value = 'nearest';
      if (!ui.label.value) ui.label.value = 'Vs (km/s)';
    }
    const status = r.name + ': ' + r.layers + (r.layers === 1 ? ' layer' : ' layers') + ', ' +
      depths[0] + ' to ' + depths[depths.length - 1] + ' km' + (example ? ', the bundled example' : '');
    state.model = { name: r.name, layers: r.layers, depths, example: Boolean(example), status, netcdf: false, bytes };
    state.source = null;
    ui.modelStatus.textContent = status + ' (read in ' + ms.toFixed(1) + ' ms)';
    ui.variableChoice.hidden = true;
    ui.secondVariable.hidden = true;
    if (!example) showNotice('');
    shown(wantedLayer);
    return true;
  }

  // A model just loaded: the slider over its layers, its section, its map.
  function shown(wantedLayer) {
    const layers = state.model.layers;
    ui.mapReadout.innerHTML = ui.sectionReadout.innerHTML = '&nbsp;';
    ui.profile.hidden = true;
    state.profile = null;
    ui.layer.max = String(layers);
    const layer = wantedLayer >= 1 && wantedLayer <= layers ? wantedLayer : Math.min(layers, Math.ceil(layers / 5));
    ui.layer.value = String(layer);
    for (const o of ui.reference.options) {
      // A model of perturbations is shown as it is: no deviation of it.
      o.disabled = state.model.perturbation && o.value !== 'absolute' && o.value !== 'global';
    }
    showMessage('');
    cut();
  }

  // --- netCDF models: read through the File where the page needs it ---------------
  // The module asks for bytes (a classic file) or windows of values (an HDF5
  // file, from h5wasm) synchronously; what is not at hand yet it records as
  // wanted and its answer is provisional ("pending"). The page then fetches
  // what was wanted and asks again.
  const kBlock = 1 << 16;         // bytes a File slice is fetched and kept in
  const kKeptBlocks = 4096;       // at most 256 MiB of the file kept at once

  function classicSource(file) {
    const blocks = new Map();     // block number to its bytes, the least recently used first
    const wanted = new Set();
    return {
      kind: 'classic', file, size: file.size,
      readAt(offset, n) {
        if (offset >= file.size) return new Uint8Array(0);
        const end = Math.min(offset + n, file.size);
        const out = new Uint8Array(end - offset);
        let complete = true;
        for (let b = Math.floor(offset / kBlock); b * kBlock < end; ++b) {
          const block = blocks.get(b);
          if (!block) { wanted.add(b); complete = false; continue; }
          blocks.delete(b);
          blocks.set(b, block);
          const from = Math.max(offset, b * kBlock), to = Math.min(end, b * kBlock + block.length);
          out.set(block.subarray(from - b * kBlock, to - b * kBlock), from - offset);
        }
        return complete ? out : null;
      },
      async fetchWanted() {
        const list = [...wanted].sort((a, b) => a - b);
        wanted.clear();
        const runs = [];
        for (const b of list) {
          const last = runs[runs.length - 1];
          if (last && last[1] === b) last[1] = b + 1;
          else runs.push([b, b + 1]);
        }
        await Promise.all(runs.map(async ([b0, b1]) => {
          const bytes = new Uint8Array(await file.slice(b0 * kBlock, Math.min(b1 * kBlock, file.size)).arrayBuffer());
          for (let b = b0; b < b1; ++b) blocks.set(b, bytes.subarray((b - b0) * kBlock, (b - b0 + 1) * kBlock));
        }));
        while (blocks.size > kKeptBlocks) blocks.delete(blocks.keys().next().value);
        return list.length > 0;
      },
    };
  }

  // Asks `ask` until it is answered whole, fetching what each asking wanted.
  async function answered(ask, source) {
    for (let pass = 0; pass < 64; ++pass) {
      const r = ask();
      if (!r.pending) return r;
      if (!(await source.fetchWanted())) throw new Error('the module waits for a read that was never asked for');
    }
    throw new Error('the model needs more reads than the page makes');
  }

  async function openNetcdf(file, source, variable, wantedLayer) {
    const t0 = performance.now();
    let r;
    try {
      r = await answered(() => state.module.openNetcdf(file.name, source.kind, file.size, source, variable), source);
    } catch (err) {
      showMessage('cannot read ' + file.name + ': ' + err.message);
      return false;
    }
    const ms = performance.now() - t0;
    const depths = fromList(r.depths);
    const variables = fromList(r.variables);
    if (!r.ok && !variable && variables.length > 1) {
      // Several data variables and none asked for: the first, with the picker to change it.
      return openNetcdf(file, source, variables[0], wantedLayer);
    }
    if (!r.ok) {
      showMessage(r.message);
      if (state.model) ui.modelStatus.textContent = r.name + ' was not loaded; still ' + state.model.status;
      return false;
    }
    state.timings.opens.push({ name: r.name, bytes: file.size, ms });
    const status = r.name + ' (' + r.variable + (r.units ? ', ' + r.units : '') + '): ' + r.layers +
      (r.layers === 1 ? ' level' : ' levels') + ', ' + depths[0] + ' to ' + depths[depths.length - 1] + ' km';
    const first = !state.model || state.model.name !== r.name || !state.model.netcdf;
    state.model = { name: r.name, layers: r.layers, depths, example: false, status, netcdf: true, file,
      variable: r.variable, variables, units: r.units, perturbation: r.perturbation };
    state.source = source;
    ui.modelStatus.textContent = status + ' (opened in ' + ms.toFixed(0) + ' ms)';
    showNotice('');
    ui.variable.replaceChildren(...variables.map((v) => new Option(v, v, false, v === r.variable)));
    ui.variableChoice.hidden = variables.length < 2;
    ui.secondVariable.replaceChildren(new Option('another variable beside it…', ''), ...variables.filter((v) => v !== r.variable).map((v) => new Option(v, v)));
    ui.secondVariable.hidden = variables.length < 2;
    // Reopened from a URL that named this file: the URL's options stand.
    if (state.fragmentFile === r.name) state.keepOptions = true;
    state.fragmentFile = null;
    if (first && !state.keepOptions) {
      // As csect samples a netCDF model: bilinear; the caption from the file;
      // the values as they are (a perturbation model's own, drawn about 0).
      ui.interp.value = 'bilinear';
      ui.label.value = '';
      ui.reference.value = 'absolute';
    }
    state.keepOptions = false;
    shown(wantedLayer);
    return true;
  }

  function loadFile(file) {
    file.slice(0, 8).arrayBuffer().then((head) => {
      const b = new Uint8Array(head);
      const classic = b.length >= 4 && b[0] === 0x43 && b[1] === 0x44 && b[2] === 0x46 && [1, 2, 5].includes(b[3]);
      const hdf5 = b.length >= 8 && [0x89, 0x48, 0x44, 0x46, 0x0d, 0x0a, 0x1a, 0x0a].every((v, i) => b[i] === v);
      if (classic) return openNetcdf(file, classicSource(file), state.wantedVariable || '', Number(ui.layer.value));
      if (hdf5) return openHdf5(file);
      return file.arrayBuffer().then((buffer) => loadModel(file.name, new Uint8Array(buffer), Number(ui.layer.value), false));
    }).catch((err) => showMessage('cannot read ' + file.name + ': ' + (err && err.message ? err.message : err)));
  }

  // netCDF-4 (HDF5): h5wasm in a worker, which reads the File lazily
  // (WORKERFS, FileReaderSync) and hands over windows of values.
  // The worker's script is kept in the page gzipped, in base64.
  let hdf5 = null;
  async function hdf5Worker() {
    if (hdf5) return hdf5;
    const packed = document.getElementById('hdf5-worker').textContent.trim();
    if (!packed) return null;
    const bytes = Uint8Array.from(atob(packed), (c) => c.charCodeAt(0));
    const script = await new Response(new Blob([bytes]).stream().pipeThrough(new DecompressionStream('gzip'))).blob();
    const worker = new Worker(URL.createObjectURL(new Blob([script], { type: 'text/javascript' })));
    const waiting = new Map();
    let next = 0;
    worker.onmessage = (e) => {
      const w = waiting.get(e.data.id);
      waiting.delete(e.data.id);
      if (e.data.error) w.reject(new Error(e.data.error));
      else w.resolve(e.data);
    };
    worker.onerror = (e) => {
      for (const w of waiting.values()) w.reject(new Error(e.message || 'the HDF5 reader stopped'));
      waiting.clear();
    };
    hdf5 = (message) => new Promise((resolve, reject) => {
      const id = next++;
      waiting.set(id, { resolve, reject });
      worker.postMessage({ ...message, id });
    });
    return hdf5;
  }

  // Boxes of values from the worker, each holding windows the module asked
  // for (a whole chunk, or the whole variable when it is one chunk), kept
  // so that later windows within them are answered at once.
  const kKeptBoxBytes = 256 << 20;
  const kTypeSize = { 1: 1, 2: 1, 3: 2, 4: 4, 5: 4, 6: 8, 7: 1, 8: 2, 9: 4, 10: 8, 11: 8 };
  async function hdf5Source(file) {
    const call = await hdf5Worker();
    if (!call) throw new Error('this page was built without its HDF5 reader: csect --netcdf cuts the model on the command line');
    const { meta } = await call({ type: 'open', file });
    let boxes = [];   // the least recently used first
    let kept = 0;
    let wanted = [];
    return {
      kind: 'hdf5', meta,
      read(v, start, count) {
        for (let i = boxes.length - 1; i >= 0; --i) {
          const b = boxes[i];
          if (b.v !== v || !csectWithin(b, start, count)) continue;
          if (i !== boxes.length - 1) boxes.push(boxes.splice(i, 1)[0]);
          return csectCutWindow(b, start, count, kTypeSize[meta.vars[v].type]);
        }
        wanted.push([v, [...start], [...count]]);
        return null;
      },
      async fetchWanted() {
        const list = wanted;
        wanted = [];
        if (!list.length) return false;
        const { boxes: got } = await call({ type: 'read', windows: list });
        for (const b of got) {
          const values = new Uint8Array(b.bytes);
          boxes.push({ v: b.v, start: b.start, count: b.count, values });
          kept += values.length;
        }
        while (kept > kKeptBoxBytes && boxes.length > 1) kept -= boxes.shift().values.length;
        return true;
      },
    };
  }

  function openHdf5(file) {
    return hdf5Source(file).then((source) => openNetcdf(file, source, state.wantedVariable || '', Number(ui.layer.value)),
      (err) => showMessage('csect: ' + file.name + ': ' + err.message));
  }

  function loadExample(wantedLayer) {
    if (!ui.label.value) ui.label.value = 'Vs (km/s)';
    loadModel('model.txt', state.module.exampleModel(), wantedLayer, true);
  }

  // --- the map -----------------------------------------------------------------
  function mapRequest() {
    return {
      layer: Number(ui.layer.value),
      // The map has no section to take means along: it shows deviations from the global means then.
      reference: ui.reference.value === 'section' ? 'global' : ui.reference.value,
      rangeMin: ui.rangeMin.value.trim(), rangeMax: ui.rangeMax.value.trim(),
      label: ui.label.value, interp: ui.interp.value, cmap: ui.cmap.value,
    };
  }

  // The map's nodes, painted by the module into the canvas under the map's frame.
  function paintMap() {
    const svg = ui.mapBase.querySelector('svg');
    if (!svg) return;
    const box = svg.getBoundingClientRect();
    const w = Math.round(box.width * devicePixelRatio), h = Math.round(box.height * devicePixelRatio);
    if (!(w > 0 && h > 0)) return;  // not laid out (a hidden panel)
    const canvas = ui.mapCells;
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = box.width + 'px';
    canvas.style.height = box.height + 'px';
    const view = state.module.renderMap(w, h);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(view.buffer, view.byteOffset, view.length), w, h), 0, 0);
  }

  let mapAsked = 0;   // the latest map asked for: an earlier one still fetching gives way
  function drawMap() {
    if (!state.model) return;
    const asked = ++mapAsked;
    const t0 = performance.now();
    const r = state.module.mapSvg(mapRequest());
    if (r.pending) {
      state.source.fetchWanted().then(() => { if (asked === mapAsked) drawMap(); });
      return;
    }
    if (!r.ok) {
      showMessage(r.message);
      return;
    }
    // The frame (coastlines, graticule, colour bar) changes with the scale
    // and the caption only: the document is touched only then.
    if (r.svg !== state.mapFrame) {
      state.mapFrame = r.svg;
      ui.mapBase.innerHTML = svgOnly(r.svg);
    }
    paintMap();
    ui.layerDepth.textContent = r.depth + ' km (layer ' + ui.layer.value + ' of ' + state.model.layers + ')';
    state.timings.maps.push({ layer: Number(ui.layer.value), ms: performance.now() - t0 });
  }

  function mapPoint(event) {
    const svg = ui.mapBase.querySelector('svg');
    if (!svg) return null;
    const p = new DOMPoint(event.clientX, event.clientY).matrixTransform(svg.getScreenCTM().inverse());
    const probe = state.module.probeMap(p.x, p.y);
    return probe.inside ? probe : null;
  }

  // --- the section -----------------------------------------------------------------
  function commandLines(r) {
    const q = (s) => (/^[A-Za-z0-9_.\/-]+$/.test(s) ? s : "'" + s.replace(/'/g, "'\\''") + "'");
    const m = state.model;
    const interp = ui.interp.value === (m.netcdf ? 'bilinear' : 'nearest') ? '' : ' --interp ' + ui.interp.value;
    let plot = 'csect-plot' + (m.netcdf ? ' --section section.nc' : '');
    if (ui.reference.value === 'global') plot += ' --model ' + q(state.model.name);
    if (ui.reference.value === 'section') plot += ' --perturbation';
    if (/^(prem|ak135)-/.test(ui.reference.value)) plot += ' --reference ' + ui.reference.value;
    if (ui.depthMin.value.trim() || ui.depthMax.value.trim()) plot += ' --depth-range ' + q(ui.depthMin.value.trim()) + ' ' + q(ui.depthMax.value.trim());
    if (ui.rangeMin.value.trim() || ui.rangeMax.value.trim()) plot += ' --range ' + q(ui.rangeMin.value.trim()) + ' ' + q(ui.rangeMax.value.trim());
    if (ui.label.value) plot += ' --label ' + q(ui.label.value);
    if (ui.cmap.value) plot += ' --cmap ' + ui.cmap.value;
    const ends = [ui.lat1, ui.lon1, ui.lat2, ui.lon2].map((f) => q(f.value.trim())).join(' ');
    if (ends.split(' ').every((v) => Math.abs(Number(v)) <= 360)) plot += ' --endpoints ' + ends;
    const make = m.example ? 'csect-make-model --layers 50 -o model.txt\n' : '';
    const netcdf = m.netcdf ? ' --netcdf section.nc' + (m.variables.length > 1 ? ' --var ' + q(m.variable) : '') : '';
    return 'the same on the command line:\n' + make + 'csect' + netcdf + interp + ' ' + q(m.name) + ' ' + ends + '\n' + plot +
      '\n(A ' + r.aLat.toFixed(2) + ' ' + r.aLon.toFixed(2) + ', B ' + r.bLat.toFixed(2) + ' ' + r.bLon.toFixed(2) +
      (m.netcdf ? ', ' + r.points + ' points along the arc)' : ', arc of ' + r.arc + ' whole degrees)');
  }

  // The section's cells, painted by the module into the canvas under the figure.
  function paintCells(apart, module = state.module, canvas = ui.cells, view = ui.section) {
    if (!apart) {
      canvas.width = 0;
      return;
    }
    const svg = view.querySelector('svg');
    const box = svg.getBoundingClientRect();
    const w = Math.round(box.width * devicePixelRatio), h = Math.round(box.height * devicePixelRatio);
    if (!(w > 0 && h > 0)) return;  // not laid out (a hidden panel)
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = box.width + 'px';
    canvas.style.height = box.height + 'px';
    const pixels = module.renderCells(w, h);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(pixels.buffer, pixels.byteOffset, pixels.length), w, h), 0, 0);
  }

  function sectionRequest(range) {
    return {
      lat1: ui.lat1.value.trim(), lon1: ui.lon1.value.trim(), lat2: ui.lat2.value.trim(), lon2: ui.lon2.value.trim(),
      interp: ui.interp.value, reference: ui.reference.value,
      rangeMin: range ? String(range.lo) : ui.rangeMin.value.trim(), rangeMax: range ? String(range.hi) : ui.rangeMax.value.trim(),
      label: ui.label.value, depthMin: ui.depthMin.value.trim(), depthMax: ui.depthMax.value.trim(), cmap: ui.cmap.value,
    };
  }

  let cutAsked = 0;   // the latest section asked for
  function cut(startedAt, asked) {
    if (!state.model) return;
    if (asked === undefined) asked = ++cutAsked;
    else if (asked !== cutAsked) return;
    const t0 = startedAt === undefined ? performance.now() : startedAt;
    const t1 = performance.now();
    // With a second model, the limits both sections share (asked for once).
    const shared = state.sharedRange;
    const r = state.module.cutSection(sectionRequest(shared));
    const t2 = performance.now();
    if (r.pending) {
      // Rows of a netCDF model not read yet: fetched, then the same section again.
      state.source.fetchWanted().then(() => cut(t0, asked));
      return;
    }
    state.sharedRange = null;
    writeFragment();
    if (!r.ok) {
      // No section: nothing to show, read out or download until the next one.
      showMessage(r.message);
      ui.section.innerHTML = '';
      ui.cells.width = 0;
      ui.sectionReadout.innerHTML = '&nbsp;';
      state.section = null;
      drawOverlay();
      for (const b of [ui.downloadSvg, ui.downloadRtv, ui.downloadXy]) b.disabled = true;
      drawMap();
      return;
    }
    showMessage('');
    ui.section.innerHTML = svgOnly(r.frame);
    paintCells(r.cellsApart);
    state.section = { arc: r.arc, cellsApart: r.cellsApart, scale: [r.scaleLo, r.scaleHi] };
    drawOverlay();
    ui.downloadSvg.disabled = false;
    // A netCDF model's section is csect --netcdf's: no csect.rtv or AA.xy.
    ui.downloadRtv.disabled = ui.downloadXy.disabled = !r.textFiles;
    ui.commands.textContent = commandLines(r);
    const t3 = performance.now();
    ui.section.getBoundingClientRect();  // the layout of the new picture, within the measure
    const timing = { arc: r.arc, moduleMs: t2 - t1, sectionMs: r.sectionMs, pictureMs: r.pictureMs,
      frameBytes: r.frame.length, domMs: performance.now() - t3, totalMs: 0, frameMs: 0 };
    timing.totalMs = performance.now() - t0;
    state.timings.sections.push(timing);
    drawMap();  // on the section's colour scale
    // Until the frame that shows it has been drawn.
    requestAnimationFrame(() => setTimeout(() => { timing.frameMs = performance.now() - t0; }, 0));
    if (state.second && state.second.model) cutSecond(r, asked, shared);
  }

  // --- a second model beside the first: the same track, one colour scale ---------
  // A second instance of the module holds it (another file, or another
  // variable of the same file), so that the two never share state.
  async function secondModule() {
    if (!state.second) state.second = { module: await createCsect(), model: null, source: null };
    return state.second;
  }

  async function cutSecond(first, asked, shared) {
    const s = state.second;
    const ask = (range) => () => s.module.cutSection(sectionRequest(range));
    const cutWith = (range) => (s.source ? answered(ask(range), s.source) : Promise.resolve(ask(range)()));
    let r = await cutWith(shared);
    if (asked !== cutAsked) return;
    const auto = !ui.rangeMin.value.trim() && !ui.rangeMax.value.trim();
    if (r.ok && auto && !shared && first.diverging === r.diverging) {
      // The wider of the two scales (about 0 for perturbations), for both.
      let lo = Math.min(first.scaleLo, r.scaleLo), hi = Math.max(first.scaleHi, r.scaleHi);
      if (r.diverging) [lo, hi] = [-Math.max(-lo, hi), Math.max(-lo, hi)];
      if (lo !== first.scaleLo || hi !== first.scaleHi) {
        state.sharedRange = { lo, hi };
        cut(undefined, asked);
        return;
      }
      if (lo !== r.scaleLo || hi !== r.scaleHi) r = await cutWith({ lo, hi });
      if (asked !== cutAsked) return;
    }
    // Their difference, where the units agree: the first's section minus the
    // second model sampled at its points and depths, drawn by a third
    // instance of the module holding the first model.
    const agree = unitsAgree(state.model, s.model);
    ui.difference.disabled = !agree;
    if (r.ok && agree && ui.difference.checked) {
      const d = await differenceFigure();
      if (asked !== cutAsked) return;
      if (d) {
        ui.secondName.textContent = s.title + ': the first minus the second';
        ui.secondPanel.hidden = false;
        ui.secondMessage.hidden = !d.message;
        ui.secondMessage.textContent = d.message || '';
        ui.secondSection.innerHTML = d.ok ? svgOnly(d.frame) : '';
        s.section = d.ok ? { cellsApart: d.cellsApart, module: state.diff.module } : null;
        if (d.ok) paintCells(d.cellsApart, state.diff.module, ui.secondCells, ui.secondSection);
        state.timings.seconds.push({ ok: d.ok, difference: true });
        return;
      }
    }
    ui.secondName.textContent = s.title + (r.ok && first.diverging === r.diverging ? ' and colour scale' :
      ' (its values of another kind: a scale of its own)');
    ui.secondPanel.hidden = false;
    document.querySelector('main').classList.add('with-second');
    ui.secondMessage.textContent = r.ok ? '' : r.message;
    ui.secondMessage.hidden = r.ok;
    ui.secondSection.innerHTML = r.ok ? svgOnly(r.frame) : '';
    s.section = r.ok ? { cellsApart: r.cellsApart } : null;
    if (r.ok) paintCells(r.cellsApart, s.module, ui.secondCells, ui.secondSection);
    else ui.secondCells.width = 0;
    state.timings.seconds.push({ ok: r.ok, scale: [r.scaleLo, r.scaleHi] });
  }

  function unitsAgree(a, b) {
    if (!a || !b) return false;
    if (!a.netcdf && !b.netcdf) return true;  // csect's text models: one quantity
    return Boolean(a.netcdf && b.netcdf && a.units && a.units === b.units);
  }

  // The first model minus the second along the first's section.
  async function differenceFigure() {
    const s = state.second;
    if (!state.diff) state.diff = { module: await createCsect(), holds: null };
    const d = state.diff;
    const m = state.model;
    if (d.holds !== m) {
      const r = m.netcdf
        ? await answered(() => d.module.openNetcdf(m.name, state.source.kind, m.file.size, state.source, m.variable), state.source)
        : d.module.loadModel(m.name, m.bytes);
      if (!r.ok) return null;
      d.holds = m;
    }
    const first = state.module.sectionSamples();
    const ask = () => s.module.sampleAt(first.lat, first.lon, first.depth, ui.interp.value);
    const at = s.source ? await answered(ask, s.source) : ask();
    if (!at.ok) return { ok: false, message: at.message };
    const values = fromList(at.values);
    const what = m.netcdf ? m.variable + ': ' : '';
    d.module.setSubtract(values, what + m.name + ' minus ' + s.model.name + (m.units ? ' (' + m.units + ')' : ''));
    const cutIt = () => d.module.cutSection(sectionRequest(null));
    const r = state.source ? await answered(cutIt, state.source) : cutIt();
    d.module.setSubtract([], '');
    return r;
  }

  async function openSecond(file, variable) {
    const s = await secondModule();
    let r;
    if (!file) {
      // Another variable of the first model's file, through the same source.
      const m = state.model;
      r = await answered(() => s.module.openNetcdf(m.name, m.file ? state.source.kind : 'classic', m.file.size, state.source, variable), state.source);
      s.source = state.source;
    } else {
      const head = new Uint8Array(await file.slice(0, 8).arrayBuffer());
      const classic = head.length >= 4 && head[0] === 0x43 && head[1] === 0x44 && head[2] === 0x46 && [1, 2, 5].includes(head[3]);
      const hdf5 = head.length >= 8 && head[0] === 0x89 && head[1] === 0x48 && head[2] === 0x44 && head[3] === 0x46;
      if (classic || hdf5) {
        const source = classic ? classicSource(file) : await hdf5Source(file);
        r = await answered(() => s.module.openNetcdf(file.name, source.kind, file.size, source, variable || ''), source);
        if (!r.ok && !variable && r.variables.size() > 1) {
          const first = r.variables.get(0);
          r = await answered(() => s.module.openNetcdf(file.name, source.kind, file.size, source, first), source);
        }
        s.source = source;
      } else {
        r = s.module.loadModel(file.name, new Uint8Array(await file.arrayBuffer()));
        s.source = null;
      }
    }
    if (!r.ok) {
      showMessage(r.hint ? r.message + '\n' + r.hint : r.message);
      return false;
    }
    s.model = { name: r.name, variable: r.netcdf ? r.variable : '', file: file || (state.model && state.model.file), fromFirst: !file,
      netcdf: r.netcdf, units: r.units };
    s.title = 'beside it: ' + r.name + (r.netcdf ? ' (' + r.variable + (r.units ? ', ' + r.units : '') + ')' : '') + ', on the same track';
    showMessage('');
    cut();
    return true;
  }

  function closeSecond() {
    if (state.second) state.second.model = null;
    ui.secondPanel.hidden = true;
    document.querySelector('main').classList.remove('with-second');
    cut();
  }

  // A new size of the figure (the window's, or the layout's): its cells
  // painted again to fit it, so that they stay under the frame and the readout.
  new ResizeObserver(() => { if (state.section) paintCells(state.section.cellsApart); }).observe(ui.section);
  new ResizeObserver(() => { if (state.model) paintMap(); }).observe(ui.mapBase);

  // --- a profile at a point: the model's values down to its deepest level ---------
  function showProfile(lat, lon) {
    const ask = () => state.module.profileAt(lat, lon, ui.interp.value, ui.reference.value, ui.label.value);
    const done = (r) => {
      for (const k of ['depth', 'value', 'prem', 'ak135']) r[k].delete();
      if (!r.ok) {
        showMessage(r.message);
        return;
      }
      ui.profile.innerHTML = svgOnly(r.svg);
      ui.profile.hidden = false;
      state.profile = { lat, lon };
    };
    if (state.source) answered(ask, state.source).then(done, (err) => showMessage(err.message));
    else done(ask());
  }
  const wantsProfile = (e) => e.shiftKey || ui.profileMode.checked;

  ui.section.addEventListener('click', (e) => {
    if (!wantsProfile(e)) return;
    const svg = ui.section.querySelector('svg');
    if (!svg) return;
    const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(svg.getScreenCTM().inverse());
    const probe = state.module.probeSection(p.x, p.y);
    if (probe.inside) showProfile(probe.lat, probe.lon);
  });

  // --- pointer on the map: two clicks (or taps), or a drag from A to B ------------
  // Pointer events, so that a finger does what the mouse does; the map takes
  // its touches itself (touch-action: none), so a drag over it cuts a
  // section instead of moving the page.
  let press = null;   // where the pointer went down, and whether it has moved since
  let pending = false;

  function setEnd(which, probe) {
    const [lat, lon] = which === 'A' ? [ui.lat1, ui.lon1] : [ui.lat2, ui.lon2];
    lat.value = probe.latText;
    lon.value = probe.lonText;
  }

  // Over the map: the last section's track, or the A a first click chose.
  function drawOverlay() {
    const a = state.pendingA;
    ui.mapOverlay.innerHTML = svgOnly(a ? state.module.mapOverlaySvg(true, a.lat, a.lon)
      : state.module.mapOverlaySvg(false, 0, 0));
  }

  function setStage(stage, probe) {
    state.clickStage = stage;
    state.pendingA = stage === 1 ? probe : null;
    ui.hint.textContent = stage === 1 ? 'now click B (Escape cancels)' : 'click A on the map';
    drawOverlay();
  }

  ui.map.addEventListener('pointerdown', (e) => {
    if (e.button !== 0) return;
    const p = mapPoint(e);
    if (!p) return;
    e.preventDefault();
    ui.map.setPointerCapture(e.pointerId);
    press = { probe: p, x: e.clientX, y: e.clientY, dragging: false, id: e.pointerId };
  });
  ui.map.addEventListener('pointermove', (e) => {
    // The readout keeps the last point under the cursor.
    const p = mapPoint(e);
    if (p) ui.mapReadout.textContent = p.text;
    if (!press || !p || e.pointerId !== press.id) return;
    if (!press.dragging && Math.hypot(e.clientX - press.x, e.clientY - press.y) < 5) return;
    if (!press.dragging) holdPanels(true);
    press.dragging = true;
    state.pendingA = null;
    setEnd('A', press.probe);
    setEnd('B', p);
    if (!pending) {
      pending = true;
      const t0 = performance.now();
      requestAnimationFrame(() => { pending = false; if (press) cut(t0); });
    }
  });
  // While a drag cuts sections, the panels keep at least the height they
  // had: a shorter section would shorten the page, and a page scrolled to
  // its end would then move the map under the finger.
  function holdPanels(hold) {
    const panels = document.querySelector('main');
    panels.style.minHeight = hold ? panels.getBoundingClientRect().height + 'px' : '';
  }

  function release(e) {
    if (!press || e.pointerId !== press.id) return;
    const started = press;
    press = null;
    const t0 = performance.now();
    const p = mapPoint(e);  // before the panels may shorten and move the map
    holdPanels(false);
    if (started.dragging) {
      if (p) setEnd('B', p);
      setStage(0);
      cut(t0);
      return;
    }
    if (wantsProfile(e)) {
      showProfile(started.probe.lat, started.probe.lon);
      return;
    }
    if (state.clickStage === 0) {
      state.beforeA = [ui.lat1.value, ui.lon1.value];
      setEnd('A', started.probe);
      setStage(1, started.probe);
    } else {
      setEnd('B', started.probe);
      state.pendingA = null;
      cut(t0);
      setStage(0);
    }
  }
  ui.map.addEventListener('pointerup', release);
  ui.map.addEventListener('pointercancel', (e) => {
    if (press && e.pointerId === press.id) press = null;
    holdPanels(false);
  });
  // Escape: the A of a first click, or a drag under way, is given up; the
  // section shown stays (a drag's last section is the one cut so far).
  document.addEventListener('keydown', (e) => {
    if (e.key !== 'Escape') return;
    if (press) press = null;
    holdPanels(false);
    if (state.clickStage === 1) {
      [ui.lat1.value, ui.lon1.value] = state.beforeA || [ui.lat1.value, ui.lon1.value];
    }
    setStage(0);
  });

  // --- the readout on the wedge --------------------------------------------------------
  ui.section.addEventListener('mousemove', (e) => {
    const svg = ui.section.querySelector('svg');
    if (!svg) return;
    const p = new DOMPoint(e.clientX, e.clientY).matrixTransform(svg.getScreenCTM().inverse());
    const probe = state.module.probeSection(p.x, p.y);
    if (probe.inside) ui.sectionReadout.textContent = probe.text;
  });

  // --- inputs --------------------------------------------------------------------------
  for (const field of [ui.lat1, ui.lon1, ui.lat2, ui.lon2]) {
    field.addEventListener('keydown', (e) => { if (e.key === 'Enter') cut(); });
    field.addEventListener('change', () => cut());
  }
  ui.cut.addEventListener('click', () => cut());
  for (const field of [ui.interp, ui.reference, ui.rangeMin, ui.rangeMax, ui.label, ui.depthMin, ui.depthMax, ui.cmap]) {
    field.addEventListener('change', () => cut());
  }
  ui.secondFile.addEventListener('change', () => {
    if (ui.secondFile.files.length) openSecond(ui.secondFile.files[0], '').catch((err) => showMessage(String(err.message || err)));
    ui.secondFile.value = '';
  });
  ui.secondVariable.addEventListener('change', () => {
    const v = ui.secondVariable.value;
    ui.secondVariable.value = '';
    if (v && state.model && state.model.netcdf) openSecond(null, v).catch((err) => showMessage(String(err.message || err)));
  });
  ui.secondClose.addEventListener('click', closeSecond);
  ui.difference.addEventListener('change', () => cut());
  new ResizeObserver(() => {
    const s = state.second;
    if (s && s.section) paintCells(s.section.cellsApart, s.section.module || s.module, ui.secondCells, ui.secondSection);
  }).observe(ui.secondSection);
  ui.variable.addEventListener('change', () => {
    if (state.model && state.model.netcdf) {
      state.keepOptions = true;
      openNetcdf(state.model.file, state.source, ui.variable.value, Number(ui.layer.value));
    }
  });
  ui.layer.addEventListener('input', () => { drawMap(); writeFragment(); });
  ui.example.addEventListener('click', () => loadExample(Number(ui.layer.value)));
  ui.file.addEventListener('change', () => { if (ui.file.files.length) loadFile(ui.file.files[0]); ui.file.value = ''; });
  document.addEventListener('dragover', (e) => { e.preventDefault(); document.body.classList.add('dragging'); });
  document.addEventListener('dragleave', () => document.body.classList.remove('dragging'));
  document.addEventListener('drop', (e) => {
    e.preventDefault();
    document.body.classList.remove('dragging');
    if (e.dataTransfer.files.length) loadFile(e.dataTransfer.files[0]);
  });

  // --- downloads: made in the page, as files of the command line's names ---------------
  function download(name, text, type) {
    const url = URL.createObjectURL(new Blob([text], { type }));
    ui.link.href = url;
    ui.link.download = name;
    ui.link.click();
    setTimeout(() => URL.revokeObjectURL(url), 1000);
  }
  const files = {
    svg: () => state.module.sectionSvg(), rtv: () => state.module.sectionRtv(), xy: () => state.module.sectionXy(),
  };
  state.files = files;
  ui.downloadSvg.addEventListener('click', () => state.section && download('csect.svg', files.svg(), 'image/svg+xml'));
  ui.downloadRtv.addEventListener('click', () => state.section && download('csect.rtv', files.rtv(), 'text/plain'));
  ui.downloadXy.addEventListener('click', () => state.section && download('AA.xy', files.xy(), 'text/plain'));

  // --- start: the module, then the example at the fragment's view ------------------------
  createCsect().then((module) => {
    state.module = module;
    const maps = module.colourMaps();
    for (let i = 0; i < maps.size(); ++i) {
      const m = maps.get(i);
      ui.cmap.add(new Option(m, m));
    }
    maps.delete();
    const wanted = readFragment();
    if (!wanted.label) ui.label.value = 'Vs (km/s)';
    loadExample(wanted.layer);
    state.wantedVariable = wanted.variable;
    state.fragmentFile = wanted.file;
    if (new URLSearchParams(location.hash.slice(1)).has('second')) {
      const p = new URLSearchParams(location.hash.slice(1));
      showNotice('This view had ' + p.get('second') + (p.get('second-variable') ? ' (' + p.get('second-variable') + ')' : '') +
        ' beside it, a model from disk which a URL cannot carry: open it again as the second model to see both.');
    }
    if (wanted.file) {
      showNotice('This view was of ' + wanted.file + ', a model file from disk, which a URL cannot carry: ' +
        'open it again to see it (the endpoints and options are kept). Meanwhile: the bundled example.');
    }
    state.ready = true;
    document.body.dataset.ready = 'true';
  }, (err) => showMessage('the module did not start: ' + err));
})();
