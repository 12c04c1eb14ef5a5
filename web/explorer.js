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
    notice: $('notice'),
    downloadSvg: $('download-svg'), downloadRtv: $('download-rtv'), downloadXy: $('download-xy'), link: $('download-link'),
  };
  // What the page holds: the model's name and layers, the last section's
  // files, and timings for whoever measures the page.
  const state = { module: null, model: null, section: null, clickStage: 0, timings: { loads: [], sections: [] } };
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
    if (p.has('label')) ui.label.value = p.get('label');
    return { layer: p.has('layer') ? Number(p.get('layer')) : null, label: p.has('label'), file: p.get('file') };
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
    const status = r.name + ': ' + r.layers + (r.layers === 1 ? ' layer' : ' layers') + ', ' +
      depths[0] + ' to ' + depths[depths.length - 1] + ' km' + (example ? ', the bundled example' : '');
    state.model = { name: r.name, layers: r.layers, depths, example: Boolean(example), status };
    ui.modelStatus.textContent = status + ' (read in ' + ms.toFixed(1) + ' ms)';
    if (!example) showNotice('');
    ui.layer.max = String(r.layers);
    const layer = wantedLayer >= 1 && wantedLayer <= r.layers ? wantedLayer : Math.min(r.layers, Math.ceil(r.layers / 5));
    ui.layer.value = String(layer);
    showMessage('');
    drawMap();
    cut();
    return true;
  }

  function loadFile(file) {
    file.arrayBuffer().then((buffer) => loadModel(file.name, new Uint8Array(buffer), Number(ui.layer.value), false),
      (err) => showMessage('cannot read ' + file.name + ': ' + err));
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
      label: ui.label.value, interp: ui.interp.value,
    };
  }

  function drawMap() {
    if (!state.model) return;
    const r = state.module.mapSvg(mapRequest());
    if (!r.ok) {
      showMessage(r.message);
      return;
    }
    ui.mapBase.innerHTML = svgOnly(r.svg);
    ui.layerDepth.textContent = r.depth + ' km (layer ' + ui.layer.value + ' of ' + state.model.layers + ')';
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
    const interp = ui.interp.value === 'nearest' ? '' : ' --interp ' + ui.interp.value;
    let plot = 'csect-plot';
    if (ui.reference.value === 'global') plot += ' --model ' + q(state.model.name);
    if (ui.reference.value === 'section') plot += ' --perturbation';
    if (/^(prem|ak135)-/.test(ui.reference.value)) plot += ' --reference ' + ui.reference.value;
    if (ui.depthMin.value.trim() || ui.depthMax.value.trim()) plot += ' --depth-range ' + q(ui.depthMin.value.trim()) + ' ' + q(ui.depthMax.value.trim());
    if (ui.rangeMin.value.trim() || ui.rangeMax.value.trim()) plot += ' --range ' + q(ui.rangeMin.value.trim()) + ' ' + q(ui.rangeMax.value.trim());
    if (ui.label.value) plot += ' --label ' + q(ui.label.value);
    const ends = [ui.lat1, ui.lon1, ui.lat2, ui.lon2].map((f) => q(f.value.trim())).join(' ');
    if (ends.split(' ').every((v) => Math.abs(Number(v)) <= 360)) plot += ' --endpoints ' + ends;
    const make = state.model.example ? 'csect-make-model --layers 50 -o model.txt\n' : '';
    return 'the same on the command line:\n' + make + 'csect' + interp + ' ' + q(state.model.name) + ' ' + ends + '\n' + plot +
      '\n(A ' + r.aLat.toFixed(2) + ' ' + r.aLon.toFixed(2) + ', B ' + r.bLat.toFixed(2) + ' ' + r.bLon.toFixed(2) +
      ', arc of ' + r.arc + ' whole degrees)';
  }

  // The section's cells, painted by the module into the canvas under the figure.
  function paintCells(apart) {
    const canvas = ui.cells;
    if (!apart) {
      canvas.width = 0;
      return;
    }
    const svg = ui.section.querySelector('svg');
    const box = svg.getBoundingClientRect();
    const w = Math.round(box.width * devicePixelRatio), h = Math.round(box.height * devicePixelRatio);
    canvas.width = w;
    canvas.height = h;
    canvas.style.width = box.width + 'px';
    canvas.style.height = box.height + 'px';
    const view = state.module.renderCells(w, h);
    canvas.getContext('2d').putImageData(new ImageData(new Uint8ClampedArray(view.buffer, view.byteOffset, view.length), w, h), 0, 0);
  }

  function cut(startedAt) {
    if (!state.model) return;
    const t0 = startedAt === undefined ? performance.now() : startedAt;
    const t1 = performance.now();
    const r = state.module.cutSection({
      lat1: ui.lat1.value.trim(), lon1: ui.lon1.value.trim(), lat2: ui.lat2.value.trim(), lon2: ui.lon2.value.trim(),
      interp: ui.interp.value, reference: ui.reference.value,
      rangeMin: ui.rangeMin.value.trim(), rangeMax: ui.rangeMax.value.trim(), label: ui.label.value,
      depthMin: ui.depthMin.value.trim(), depthMax: ui.depthMax.value.trim(),
    });
    const t2 = performance.now();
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
      return;
    }
    showMessage('');
    ui.section.innerHTML = svgOnly(r.frame);
    paintCells(r.cellsApart);
    state.section = { arc: r.arc, cellsApart: r.cellsApart };
    drawOverlay();
    for (const b of [ui.downloadSvg, ui.downloadRtv, ui.downloadXy]) b.disabled = false;
    ui.commands.textContent = commandLines(r);
    const t3 = performance.now();
    ui.section.getBoundingClientRect();  // the layout of the new picture, within the measure
    const timing = { arc: r.arc, moduleMs: t2 - t1, sectionMs: r.sectionMs, pictureMs: r.pictureMs,
      frameBytes: r.frame.length, domMs: performance.now() - t3, totalMs: 0, frameMs: 0 };
    timing.totalMs = performance.now() - t0;
    state.timings.sections.push(timing);
    // Until the frame that shows it has been drawn.
    requestAnimationFrame(() => setTimeout(() => { timing.frameMs = performance.now() - t0; }, 0));
  }

  // A new size of the figure (the window's, or the layout's): its cells
  // painted again to fit it, so that they stay under the frame and the readout.
  new ResizeObserver(() => { if (state.section) paintCells(state.section.cellsApart); }).observe(ui.section);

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
  for (const field of [ui.interp, ui.reference, ui.rangeMin, ui.rangeMax, ui.label, ui.depthMin, ui.depthMax]) {
    field.addEventListener('change', () => { drawMap(); cut(); });
  }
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
    const wanted = readFragment();
    if (!wanted.label) ui.label.value = 'Vs (km/s)';
    loadExample(wanted.layer);
    if (wanted.file) {
      showNotice('This view was of ' + wanted.file + ', a model file from disk, which a URL cannot carry: ' +
        'open it again to see it (the endpoints and options are kept). Meanwhile: the bundled example.');
    }
    state.ready = true;
    document.body.dataset.ready = 'true';
  }, (err) => showMessage('the module did not start: ' + err));
})();
