// The explorer page in headless Chromium, opened from disk: the example
// loads, clicks and a drag at known pixels of the map give the expected
// endpoints, the section and the readouts follow, typed coordinates and
// model files (picked and dropped) work with the programs' own messages,
// the downloads are native csect's and csect-plot's files, the fragment
// reopens the view, nothing errs and nothing goes to the network. It also
// measures the page (printed, not asserted) and leaves a screenshot.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { execFileSync } from 'node:child_process';
import { bin, compareSamples, compareSection, makeNetcdfModel, nativeExample, nativeMessage, nativeNetcdfSection, nativePlot,
  nativeSection, tempDir, webDir } from './common.mjs';

const pagePath = path.join(webDir, 'csect-explorer.html');
const pageUrl = pathToFileURL(pagePath).href;
const screenshot = process.env.CSECT_SCREENSHOT || path.join(webDir, 'explorer.png');

function findChromium() {
  if (process.env.CHROMIUM) return process.env.CHROMIUM;
  for (const dir of (process.env.PATH || '').split(path.delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const p = path.join(dir, name);
      try {
        fs.accessSync(p, fs.constants.X_OK);
        return p;
      } catch { /* not here */ }
    }
  }
  throw new Error('no chromium on PATH (Debian package chromium); or set CHROMIUM');
}

let browser, page, dir, downloads;
const problems = [];   // page errors, console errors, network requests
const measures = [];

// The map's pixels: 2 per degree, 180 W 90 N at (40, 12) of its SVG.
const mapXY = (lat, lon) => ({ x: 40 + 2 * (lon + 180), y: 12 + 2 * (90 - lat) });
const tenth = (v) => {
  const t = (Math.round(v * 10) / 10).toFixed(1);
  return t === '-0.0' ? '0.0' : t;
};

async function openPage(p, url) {
  p.on('pageerror', (e) => problems.push('page error: ' + e.message));
  p.on('console', (m) => { if (m.type() === 'error') problems.push('console error: ' + m.text()); });
  p.on('request', (r) => {
    const u = r.url();
    if (!(u.startsWith('file:') || u.startsWith('data:') || u.startsWith('blob:'))) problems.push('network request: ' + u);
  });
  await p.setViewport({ width: 1600, height: 1000 });
  await p.goto(url);
  await p.waitForSelector('body[data-ready="true"]', { timeout: 20000 });
}

// The screen pixel nearest a point of the map, and the endpoint the page
// must make of it (the map's scale, rounded to a tenth of a degree).
async function mapPixel(lat, lon) {
  const want = mapXY(lat, lon);
  return page.evaluate(({ x, y }) => {
    const svg = document.querySelector('#map-base svg');
    const m = svg.getScreenCTM();
    const sx = Math.round(m.a * x + m.e), sy = Math.round(m.d * y + m.f);
    const back = new DOMPoint(sx, sy).matrixTransform(m.inverse());
    return { sx, sy, x: back.x, y: back.y };
  }, want).then((p) => ({ ...p, lat: tenth(90 - (p.y - 12) / 2), lon: tenth(-180 + (p.x - 40) / 2) }));
}

// A place as the figure's title writes it: "34.9°N 130°E", "0°".
const trim = (v) => String(Number(Math.abs(v).toFixed(2)));
const place = (lat, lon) => `${trim(lat)}°${lat > 0 ? 'N' : lat < 0 ? 'S' : ''} ${trim(lon)}°${lon > 0 ? 'E' : lon < 0 ? 'W' : ''}`;
const fields = () => page.evaluate(() => ['lat1', 'lon1', 'lat2', 'lon2'].map((id) => document.getElementById(id).value));
const title = () => page.$eval('#section svg text', (t) => t.textContent);
const message = () => page.$eval('#message', (m) => (m.hidden ? '' : m.textContent));
const lastTiming = () => page.evaluate(() => window.csectExplorer.timings.sections.at(-1));

async function clickAt(p) {
  await page.mouse.click(p.sx, p.sy);
}

async function typeInto(id, text) {
  await page.click('#' + id, { clickCount: 3 });
  await page.keyboard.type(text);
}

async function waitForFile(name) {
  const p = path.join(downloads, name);
  for (let i = 0; i < 100; ++i) {
    if (fs.existsSync(p) && !fs.existsSync(p + '.crdownload')) return fs.readFileSync(p, name.endsWith('.svg') ? 'utf8' : 'latin1');
    await new Promise((r) => setTimeout(r, 50));
  }
  throw new Error('no download ' + name);
}

before(async () => {
  dir = tempDir();
  downloads = path.join(dir, 'downloads');
  fs.mkdirSync(downloads);
  fs.writeFileSync(path.join(dir, 'model.txt'), nativeExample(), 'latin1');
  const args = ['--headless=new', '--disable-background-networking', '--disable-component-update', '--disable-default-apps',
    '--disable-sync', '--disable-extensions', '--no-first-run', '--no-default-browser-check', '--disable-gpu',
    '--metrics-recording-only', '--disable-domain-reliability'];
  // Chromium refuses to run as root with its sandbox.
  if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
  browser = await puppeteer.launch({ executablePath: findChromium(), headless: true, args });
  page = await browser.newPage();
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
  const t0 = Date.now();
  await openPage(page, pageUrl);
  measures.push(`opening the page to its first section (the example made and loaded, the map and the section drawn): ${Date.now() - t0} ms`);
});

after(async () => {
  if (browser) await browser.close();
  for (const m of measures) console.log('# ' + m);
});

test('the page is one file under 6 MB and opens with the example cut', async () => {
  const size = fs.statSync(pagePath).size;
  measures.push(`page: ${size} bytes (${(size / 1048576).toFixed(2)} MiB) with the wasm and h5wasm inlined`);
  assert.ok(size < 6 * 1048576, `${size} bytes`);
  // The sizes the READMEs state are this build's, within a few per cent.
  const testDir = path.dirname(new URL(import.meta.url).pathname);
  const webReadme = fs.readFileSync(path.join(testDir, '..', 'README.md'), 'utf8');
  const stated = webReadme.match(/\| the page \(`make web`\) \| ([0-9,]+) bytes/);
  assert.ok(stated, 'web/README.md states the page\'s size in its table');
  const statedBytes = Number(stated[1].replaceAll(',', ''));
  assert.ok(Math.abs(size - statedBytes) <= 0.05 * size, `web/README.md says ${statedBytes} bytes; the page is ${size}`);
  const readme = fs.readFileSync(path.join(testDir, '..', '..', 'README.md'), 'utf8');
  const about = readme.match(/page \(about ([0-9.]+) MB/);
  assert.ok(about, 'README.md states the page\'s size');
  assert.ok(Math.abs(size - Number(about[1]) * 1e6) <= 0.1 * size, `README.md says about ${about[1]} MB; the page is ${size} bytes`);
  assert.match(await page.$eval('#model-status', (e) => e.textContent), /^model\.txt: 50 layers, 0 to 2891 km/);
  assert.equal(await title(), 'A 38°N 110°E, B 38°N 150°E (walked to 38.06°N 149.66°E, 31 degrees)');
  assert.equal(await message(), '');
});

test('two clicks on the map set A and B and cut the section', async () => {
  const a = await mapPixel(35, 130), b = await mapPixel(20, -150);
  await clickAt(a);
  assert.equal(await page.$eval('#click-hint', (e) => e.textContent), 'now click B (Escape cancels)');
  await clickAt(b);
  assert.deepEqual(await fields(), [a.lat, a.lon, b.lat, b.lon]);
  assert.ok(Math.abs(Number(a.lat) - 35) <= 0.5 && Math.abs(Number(b.lon) + 150) <= 0.5, JSON.stringify([a, b]));
  assert.ok((await title()).startsWith(`A ${place(Number(a.lat), Number(a.lon))}, B ${place(Number(b.lat), Number(b.lon))} (`), await title());
  assert.match(await page.$eval('#commands', (e) => e.textContent), new RegExp(`csect model\\.txt ${a.lat} ${a.lon} ${b.lat} ${b.lon}`));
  // The track is drawn over the map.
  assert.ok(await page.$('#map-overlay svg #map-track polyline'));
});

test('after the first click A is marked on the map; Escape gives it up', async () => {
  const before = await fields();
  const a = await mapPixel(-20, -60);
  await clickAt(a);
  const marked = await page.evaluate(() => {
    const svg = document.querySelector('#map-overlay svg');
    return { track: Boolean(svg.querySelector('#map-track')), labels: [...svg.querySelectorAll('text')].map((t) => t.textContent),
      circles: [...svg.querySelectorAll('circle')].map((c) => [Number(c.getAttribute('cx')), Number(c.getAttribute('cy'))]) };
  });
  assert.deepEqual(marked.labels, ['A']);
  assert.equal(marked.track, false);
  const at = mapXY(Number(a.lat), Number(a.lon));
  assert.ok(Math.hypot(marked.circles[0][0] - at.x, marked.circles[0][1] - at.y) < 0.01, JSON.stringify(marked.circles));
  assert.deepEqual((await fields()).slice(0, 2), [a.lat, a.lon]);
  await page.keyboard.press('Escape');
  assert.equal(await page.$eval('#click-hint', (e) => e.textContent), 'click A on the map');
  assert.deepEqual(await fields(), before);
  assert.ok(await page.$('#map-overlay svg #map-track polyline'), 'the section\'s track is not back');
  // The next click is an A again.
  await clickAt(a);
  assert.equal(await page.$eval('#click-hint', (e) => e.textContent), 'now click B (Escape cancels)');
  await page.keyboard.press('Escape');
});

test('a drag from A to B sets both and cuts as it goes', async () => {
  const a = await mapPixel(-10, 20), b = await mapPixel(40, 60);
  await page.mouse.move(a.sx, a.sy);
  await page.mouse.down();
  for (let i = 1; i <= 8; ++i) await page.mouse.move(a.sx + ((b.sx - a.sx) * i) / 8, a.sy + ((b.sy - a.sy) * i) / 8);
  await page.mouse.up();
  assert.deepEqual(await fields(), [a.lat, a.lon, b.lat, b.lon]);
  assert.ok((await title()).startsWith(`A ${place(Number(a.lat), Number(a.lon))}, B ${place(Number(b.lat), Number(b.lon))} (`), await title());
});

test('the readouts follow the cursor on the map and on the wedge', async () => {
  const p = await mapPixel(35, 140);
  await page.mouse.move(p.sx, p.sy);
  const mapText = await page.$eval('#map-readout', (e) => e.textContent);
  assert.match(mapText, new RegExp(`^${Number(p.lat).toFixed(2)}°N ${Number(p.lon).toFixed(2)}°E, depth \\d+ km \\(layer \\d+\\): \\d+\\.\\d{4}`));
  const at = await page.evaluate(() => {
    const svg = document.querySelector('#section svg');
    const m = svg.getScreenCTM();
    return { x: m.a * 500 + m.e, y: m.d * 300 + m.f };
  });
  await page.mouse.move(at.x, at.y);
  const wedgeText = await page.$eval('#section-readout', (e) => e.textContent);
  assert.match(wedgeText, /° from A, depth \d+ km \(layer \d+, \d+ km\): (\d+\.\d{4})/);
  const value = wedgeText.match(/: (\d+\.\d{4})/)[1];
  const rtv = await page.evaluate(() => window.csectExplorer.files.rtv());
  assert.ok(rtv.includes(value.padStart(9)), 'the readout value is not in csect.rtv');
});

test('the downloads are csect\'s files and csect-plot\'s figure', async () => {
  await typeInto('lat1', '20');
  await typeInto('lon1', '180');
  await typeInto('lat2', '20');
  await typeInto('lon2', '230');
  await page.select('#interp', 'bilinear');
  assert.match(await title(), /^A 20°N 180°E, B 20°N 130°W \(walked to /);
  for (const id of ['download-svg', 'download-rtv', 'download-xy']) await page.click('#' + id);
  const rtv = await waitForFile('csect.rtv'), xy = await waitForFile('AA.xy'), svg = await waitForFile('csect.svg');
  const c = { a: ['20', '180'], b: ['20', '230'], interp: 'bilinear' };
  const plotArgs = ['--model', 'model.txt', '--label', 'Vs (km/s)', '--endpoints', ...c.a, ...c.b];
  const native = nativeSection(dir, c, plotArgs);
  assert.deepEqual(compareSection({ rtv, xy }, native, c.interp, c).problems, []);
  assert.ok(svg === nativePlot(dir, rtv, xy, plotArgs), 'the SVG is not csect-plot\'s');
  await page.select('#interp', 'nearest');
});

test('typed coordinates that csect refuses show its message', async () => {
  await typeInto('lat1', '95');
  await page.keyboard.press('Enter');
  assert.equal(await message(), nativeMessage(dir, ['model.txt', '95', '180', '20', '230']));
  assert.equal(await page.$('#section svg'), null);
  assert.equal(await page.$eval('#download-rtv', (b) => b.disabled), true);
  await typeInto('lat1', '20');
  await page.keyboard.press('Enter');
  assert.equal(await message(), '');
});

test('model files from the picker and by drag-and-drop', async () => {
  const bad = path.join(dir, 'broken model.txt');
  const lines = fs.readFileSync(path.join(dir, 'model.txt'), 'latin1').split('\n');
  fs.writeFileSync(bad, [...lines.slice(0, 100), lines[100].slice(0, 40) + '1.2.3   ' + lines[100].slice(48), ...lines.slice(101)].join('\n'), 'latin1');
  const input = await page.$('#file');
  await input.uploadFile(bad);
  await page.waitForFunction(() => !document.getElementById('message').hidden);
  assert.equal(await message(), nativeMessage(dir, ['broken model.txt', '0', '0', '10', '10']));
  // The model shown before stays, and the page says so.
  assert.match(await page.$eval('#model-status', (e) => e.textContent), /^broken model\.txt was not loaded; still model\.txt: 50 layers/);

  // A whole 50-layer model from disk, 1 MB: its load is measured.
  const big = path.join(dir, 'model.txt');
  for (let i = 0; i < 3; ++i) {
    await input.uploadFile(big);
    await page.waitForFunction((n) => window.csectExplorer.timings.loads.length >= n, {}, i + 2);
  }
  const loads = await page.evaluate(() => window.csectExplorer.timings.loads.slice(1));
  assert.equal(await message(), '');
  measures.push(`model load from a file (${loads[0].bytes} bytes, 50 layers): ${loads.map((l) => l.ms.toFixed(1)).join(', ')} ms`);

  // Dropped on the page: a 3-layer model made by csect-make-model.
  const small = execFileSync(bin('csect-make-model'), ['--layers', '3'], { encoding: 'latin1' });
  await page.evaluate((text) => {
    const dt = new DataTransfer();
    dt.items.add(new File([text], 'three.txt'));
    document.dispatchEvent(new DragEvent('drop', { dataTransfer: dt, bubbles: true, cancelable: true }));
  }, small);
  await page.waitForFunction(() => document.getElementById('model-status').textContent.startsWith('three.txt'));
  assert.match(await page.$eval('#model-status', (e) => e.textContent), /^three\.txt: 3 layers/);
  assert.equal(await page.$eval('#layer', (e) => e.max), '3');
  // The command lines name the model shown; the example's say how to make it.
  const commands = await page.$eval('#commands', (e) => e.textContent);
  assert.match(commands, /\ncsect three\.txt /);
  assert.doesNotMatch(commands, /csect-make-model/);
  // A URL cannot carry a file from disk: reopened, the page names it.
  const url = await page.evaluate(() => location.href);
  assert.match(url, /#file=three\.txt&/);
  const other = await browser.newPage();
  await openPage(other, url);
  assert.match(await other.$eval('#notice', (e) => (e.hidden ? '' : e.textContent)), /^This view was of three\.txt, a model file from disk/);
  assert.match(await other.$eval('#model-status', (e) => e.textContent), /^model\.txt: 50 layers, 0 to 2891 km, the bundled example/);
  await other.close();
  await page.click('#example');
  await page.waitForFunction(() => document.getElementById('model-status').textContent.startsWith('model.txt: 50'));
});

test('the longest 50-layer section redraws within a frame of the click', async () => {
  const a = await mapPixel(0, 0), b1 = await mapPixel(0, 179.5), b2 = await mapPixel(0.5, 179.5);
  const totals = [], frames = [], module = [];
  for (let i = 0; i < 6; ++i) {
    await clickAt(a);
    await clickAt(i % 2 ? b1 : b2);
    await page.waitForFunction(() => window.csectExplorer.timings.sections.at(-1).frameMs > 0);
    const t = await lastTiming();
    assert.equal(t.arc, 179);
    if (i === 0) continue;  // the first is the JIT's
    totals.push(t.totalMs);
    frames.push(t.frameMs);
    module.push(t.moduleMs);
  }
  const median = (v) => [...v].sort((x, y) => x - y)[Math.floor(v.length / 2)];
  measures.push(`click to redrawn section, 179-degree arc, 50 layers: module ${median(module).toFixed(1)} ms, ` +
    `in the page ${median(totals).toFixed(1)} ms (max ${Math.max(...totals).toFixed(1)}), ` +
    `to the next frame ${median(frames).toFixed(1)} ms (median of ${totals.length})`);
  assert.match(await title(), /, 179 degrees\)$/);
});

// Every cell the readout finds under a point of the figure is painted under
// that point of the screen: the canvas has the figure's box and its pixels.
async function cellsUnderFigure(p) {
  return p.evaluate(() => {
    const svg = document.querySelector('#section svg');
    const canvas = document.getElementById('cells');
    const box = svg.getBoundingClientRect(), cbox = canvas.getBoundingClientRect();
    const pixels = canvas.getContext('2d').getImageData(0, 0, canvas.width, canvas.height).data;
    const inverse = svg.getScreenCTM().inverse();
    // The screen under the centre of canvas pixels (i, j), in steps of about 11 px.
    const step = Math.max(1, Math.round(11 * canvas.width / cbox.width));
    let inside = 0, unpainted = 0;
    for (let j = 0; j < canvas.height; j += step) {
      for (let i = 0; i < canvas.width; i += step) {
        const sx = cbox.left + (i + 0.5) * cbox.width / canvas.width, sy = cbox.top + (j + 0.5) * cbox.height / canvas.height;
        if (sx > box.right || sy > box.bottom) continue;
        const q = new DOMPoint(sx, sy).matrixTransform(inverse);
        if (!window.csectExplorer.module.probeSection(q.x, q.y).inside) continue;
        inside += 1;
        if (pixels[(j * canvas.width + i) * 4 + 3] !== 255) unpainted += 1;
      }
    }
    return { inside, unpainted, box: [box.width, box.height], canvas: [cbox.width, cbox.height] };
  });
}

test('a resized window repaints the cells to the figure\'s new size', async () => {
  const first = await cellsUnderFigure(page);
  assert.ok(first.inside > 100 && first.unpainted === 0, JSON.stringify(first));
  for (const width of [1200, 1600]) {
    await page.setViewport({ width, height: 1000 });
    await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r))));
    const after = await cellsUnderFigure(page);
    assert.ok(Math.abs(after.box[0] - after.canvas[0]) < 1 && Math.abs(after.box[1] - after.canvas[1]) < 1, JSON.stringify(after));
    assert.ok(after.inside > 100 && after.unpainted === 0, JSON.stringify(after));
    if (width === 1200) assert.ok(after.box[0] !== first.box[0], 'the figure kept its size');
  }
});

test('at phone size the panels stack within the screen, and a touch drag cuts a section', async () => {
  const phone = await browser.newPage();
  try {
    await phonePage(phone);
  } finally {
    await phone.close();
    await page.bringToFront();
  }
});

async function phonePage(phone) {
  await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  await openPage(phone, pageUrl);
  await phone.setViewport({ width: 390, height: 844, isMobile: true, hasTouch: true, deviceScaleFactor: 2 });
  const layout = await phone.evaluate(() => {
    const box = (id) => document.getElementById(id).getBoundingClientRect().toJSON();
    return { scrollWidth: document.documentElement.scrollWidth, map: box('map'), section: box('section-view') };
  });
  assert.ok(layout.scrollWidth <= 390, `the page is ${layout.scrollWidth} px wide`);
  for (const b of [layout.map, layout.section]) assert.ok(b.left >= 0 && b.right <= 390 && b.width > 300, JSON.stringify(b));
  assert.ok(layout.section.top >= layout.map.bottom, 'the panels are not stacked');
  // A drag of a finger over the map, from 30 N 100 E to 10 S 140 E.
  await phone.evaluate(() => document.getElementById('map').scrollIntoView());
  const pixel = (lat, lon) => phone.evaluate(({ x, y }) => {
    const m = document.querySelector('#map-base svg').getScreenCTM();
    return { x: m.a * x + m.e, y: m.d * y + m.f };
  }, mapXY(lat, lon));
  const a = await pixel(30, 100), b = await pixel(-10, 140);
  const scroll = await phone.evaluate(() => [window.scrollX, window.scrollY]);
  await phone.touchscreen.touchStart(a.x, a.y);
  for (let i = 1; i <= 6; ++i) await phone.touchscreen.touchMove(a.x + ((b.x - a.x) * i) / 6, a.y + ((b.y - a.y) * i) / 6);
  // Under the finger, the page stays put (it may shorten once the finger is lifted).
  assert.deepEqual(await phone.evaluate(() => [window.scrollX, window.scrollY]), scroll, 'the page moved under the finger');
  await phone.touchscreen.touchEnd();
  const ends = await phone.evaluate(() => ['lat1', 'lon1', 'lat2', 'lon2'].map((id) => Number(document.getElementById(id).value)));
  for (const [got, want] of [[ends[0], 30], [ends[1], 100], [ends[2], -10], [ends[3], 140]]) {
    assert.ok(Math.abs(got - want) <= 0.6, `${ends} against 30 100 -10 140`);
  }
  assert.equal(await phone.evaluate(() => window.scrollX), 0, 'the page moved sideways');
  assert.ok((await phone.$eval('#section svg text', (t) => t.textContent)).startsWith(`A ${place(ends[0], ends[1])}, B ${place(ends[2], ends[3])} (`));
  const cells = await cellsUnderFigure(phone);
  assert.ok(cells.inside > 50 && cells.unpainted === 0, JSON.stringify(cells));
  await phone.evaluate(() => document.getElementById('section-view').scrollIntoView());
  await phone.screenshot({ path: path.join(path.dirname(screenshot), 'explorer-phone.png') });
}

test('the fragment reopens the same view', async () => {
  await typeInto('lat1', '38');
  await typeInto('lon1', '110');
  await typeInto('lat2', '38');
  await typeInto('lon2', '150');
  await page.select('#interp', 'bilinear');
  await typeInto('range-min', '-4');
  await typeInto('range-max', '4');
  await page.keyboard.press('Tab');
  await page.$eval('#layer', (e) => { e.value = '9'; e.dispatchEvent(new Event('input')); });
  const url = await page.evaluate(() => location.href);
  assert.match(url, /#a=38%2C110&b=38%2C150&interp=bilinear&ref=global&layer=9&range=-4%2C4/);
  const svg = await page.evaluate(() => window.csectExplorer.files.svg());
  const other = await browser.newPage();
  await openPage(other, url);
  assert.ok(await other.evaluate(() => window.csectExplorer.files.svg()) === svg);
  assert.equal(await other.$eval('#layer', (e) => e.value), '9');
  await other.close();
});

// The section the page shows, as samples.
const pageSamples = () => page.evaluate(() => {
  const s = window.csectExplorer.module.sectionSamples();
  return Object.fromEntries(Object.entries(s).map(([k, v]) => [k, Array.from(v)]));
}).then((s) => ({ ...s, values: s.values.map((v) => (v === null ? NaN : v)) }));  // NaN comes across as null

async function openFile(file) {
  const name = path.basename(file);
  await (await page.$('#file')).uploadFile(file);
  await page.waitForFunction((n) => document.getElementById('commands').textContent.includes(' ' + n + ' ') ||
    !document.getElementById('message').hidden, { timeout: 20000 }, name);
  assert.equal(await message(), '');
}

test('netCDF models open in the page (classic by Blob slices, netCDF-4 through h5wasm) and cut csect --netcdf\'s section', async () => {
  const models = [
    { file: makeNetcdfModel(path.join(dir, 'offset.nc'), { format: 'NETCDF3_64BIT_OFFSET', step: 2, levels: 20 }), variable: 'vs' },
    { file: makeNetcdfModel(path.join(dir, 'dvs4.nc'), { format: 'NETCDF4', step: 1, levels: 50, perturbation: true }), variable: 'dvs' },
  ];
  const c = { a: ['-20', '10'], b: ['25', '50'] };
  for (const m of models) {
    const t0 = Date.now();
    await openFile(m.file);
    measures.push(`${path.basename(m.file)} (${fs.statSync(m.file).size} bytes) opened to its first section: ${Date.now() - t0} ms`);
    assert.equal(await page.$eval('#interp', (e) => e.value), 'bilinear');
    assert.equal(await page.$eval('#download-rtv', (b) => b.disabled), true);
    assert.deepEqual(await page.$$eval('#variable option', (o) => o.map((x) => x.value)), [m.variable, 'vp']);
    await typeInto('lat1', c.a[0]);
    await typeInto('lon1', c.a[1]);
    await typeInto('lat2', c.b[0]);
    await typeInto('lon2', c.b[1]);
    await page.keyboard.press('Enter');
    await page.waitForFunction((a) => document.querySelector('#section svg text').textContent.startsWith(a), {}, 'A 20°S 10°E, B 25°N 50°E');
    const problems = compareSamples(await pageSamples(), nativeNetcdfSection(dir, m.file, c, ['--var', m.variable]));
    assert.ok(!Array.isArray(problems) && problems.missing > 0, JSON.stringify(problems));
    assert.match(await page.$eval('#commands', (e) => e.textContent),
      new RegExp(`\ncsect --netcdf section\.nc --var ${m.variable} ${path.basename(m.file).replace('.', '\\.')} -20 10 25 50\n`));
  }
  // The other variable of the same file.
  await page.select('#variable', 'vp');
  await page.waitForFunction(() => document.getElementById('commands').textContent.includes('--var vp'));
  assert.match(await page.$eval('#section svg', (e) => e.textContent), /P-wave velocity \(km\/s\)/);
  const problems = compareSamples(await pageSamples(), nativeNetcdfSection(dir, models[1].file, c, ['--var', 'vp']));
  assert.ok(!Array.isArray(problems), JSON.stringify(problems));
  await page.select('#variable', 'dvs');
  await page.waitForFunction(() => document.getElementById('commands').textContent.includes('--var dvs'));
  // The depth slider over the model's own levels: each step a map of that level.
  const steps = [];
  for (const layer of [10, 11, 12, 13, 14, 15]) {
    await page.$eval('#layer', (e, v) => { e.value = String(v); e.dispatchEvent(new Event('input')); }, layer);
    const t = await page.evaluate(() => window.csectExplorer.timings.maps.at(-1));
    assert.equal(t.layer, layer);
    steps.push(t.ms);
  }
  assert.match(await page.$eval('#layer-depth', (e) => e.textContent), /^\d+(\.\d+)? km \(layer 15 of 50\)$/);
  measures.push(`a step of the depth slider on the 1-degree 50-level netCDF-4 model: ${steps.slice(1).map((v) => v.toFixed(1)).join(', ')} ms`);
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: path.join(path.dirname(screenshot), 'explorer-netcdf.png') });
  await page.$eval('#range-min', (e) => { e.value = ''; e.dispatchEvent(new Event('change')); });
  await page.$eval('#range-max', (e) => { e.value = ''; e.dispatchEvent(new Event('change')); });

  // Two models side by side: the 64-bit offset file's vs, and beside it a
  // netCDF-4 classic model's, on the same track and one colour scale.
  await openFile(models[0].file);
  const other = makeNetcdfModel(path.join(dir, 'beside.nc'), { format: 'NETCDF4_CLASSIC', step: 2.5, levels: 10, west: true });
  await (await page.$('#second-file')).uploadFile(other);
  await page.waitForFunction(() => window.csectExplorer.timings.seconds.length > 0 && !document.getElementById('second-panel').hidden);
  await page.waitForFunction(() => { const t = window.csectExplorer.timings.seconds.at(-1); return t.scale[0] === window.csectExplorer.section.scale[0]; });
  const [firstScale, secondScale] = await page.evaluate(() => [window.csectExplorer.section.scale, window.csectExplorer.timings.seconds.at(-1).scale]);
  assert.deepEqual(secondScale, firstScale);
  assert.match(await page.$eval('#second-name', (e) => e.textContent), /^beside it: beside\.nc \(vs, km\/s\), on the same track and colour scale/);
  assert.match(await page.$eval('#second-section svg text', (t) => t.textContent), /^A 20°S 10°E, B 25°N 50°E/);
  assert.match(await page.evaluate(() => location.hash), /second=beside\.nc&second-variable=vs/);
  await page.evaluate(() => document.getElementById('second-panel').scrollIntoView());
  await page.screenshot({ path: path.join(path.dirname(screenshot), 'explorer-two.png') });
  // Their units agree: the first minus the second along the first's section.
  assert.equal(await page.$eval('#difference', (e) => e.disabled), false);
  await page.click('#difference');
  await page.waitForFunction(() => window.csectExplorer.timings.seconds.at(-1).difference === true);
  assert.match(await page.$eval('#second-name', (e) => e.textContent), /: the first minus the second$/);
  assert.match(await page.$eval('#second-section svg', (e) => e.textContent), /vs: offset\.nc minus beside\.nc \(km\/s\)/);
  await page.evaluate(() => document.getElementById('second-panel').scrollIntoView());
  await page.screenshot({ path: path.join(path.dirname(screenshot), 'explorer-difference.png') });
  await page.click('#difference');
  await page.click('#second-close');
  await page.evaluate(() => window.scrollTo(0, 0));
  assert.equal(await page.$eval('#second-panel', (e) => e.hidden), true);
  await page.click('#example');
  await page.waitForFunction(() => document.getElementById('model-status').textContent.startsWith('model.txt: 50'));
});

test('a shift-click on the map or the wedge shows the depth profile there, A and B left as they were', async () => {
  const before = await fields();
  const p = await mapPixel(35, 140);
  await page.keyboard.down('Shift');
  await clickAt(p);
  await page.keyboard.up('Shift');
  await page.waitForFunction(() => !document.getElementById('profile').hidden);
  assert.equal(await page.$eval('#profile svg text', (t) => t.textContent), `Profile at ${Number(p.lat).toFixed(2)}°N ${Number(p.lon).toFixed(2)}°E`);
  assert.match(await page.$eval('#profile svg', (e) => e.textContent), /PREM vs[\s\S]*ak135 vs/);
  assert.deepEqual(await fields(), before);
  assert.equal(await page.$eval('#click-hint', (e) => e.textContent), 'click A on the map');
  // On the wedge, the profile under its walked point.
  const at = await page.evaluate(() => {
    const m = document.querySelector('#section svg').getScreenCTM();
    return { x: m.a * 500 + m.e, y: m.d * 300 + m.f };
  });
  await page.mouse.move(at.x, at.y);
  const readout = await page.$eval('#section-readout', (e) => e.textContent);
  await page.keyboard.down('Shift');
  await page.mouse.click(at.x, at.y);
  await page.keyboard.up('Shift');
  const title = await page.$eval('#profile svg text', (t) => t.textContent);
  assert.ok(readout.startsWith(title.replace('Profile at ', '')), `${title} against ${readout}`);
  await page.screenshot({ path: path.join(path.dirname(screenshot), 'explorer-profile.png') });
});

test('a screenshot, and no error or network request all along', async () => {
  // The README's view: the slab under Japan, the colours' limits the data's.
  await page.evaluate(() => {
    const set = (id, v) => { const e = document.getElementById(id); e.value = v; e.dispatchEvent(new Event('change')); };
    for (const [id, v] of [['lat1', '38'], ['lon1', '110'], ['lat2', '38'], ['lon2', '150'], ['range-min', ''], ['range-max', ''],
      ['reference', 'global'], ['interp', 'bilinear']]) set(id, v);
    const layer = document.getElementById('layer');
    layer.value = '10';
    layer.dispatchEvent(new Event('input'));
  });
  await page.evaluate(() => document.activeElement.blur());
  const p = await mapPixel(40, 135);
  await page.mouse.move(p.sx, p.sy);
  const at = await page.evaluate(() => {
    const m = document.querySelector('#section svg').getScreenCTM();
    return { x: m.a * 560 + m.e, y: m.d * 200 + m.f };
  });
  await page.mouse.move(at.x, at.y);
  fs.mkdirSync(path.dirname(screenshot), { recursive: true });
  await page.screenshot({ path: screenshot });
  measures.push('screenshot: ' + screenshot);
  assert.deepEqual(problems, []);
});
