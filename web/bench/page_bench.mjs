// The explorer's speed on netCDF models in headless Chromium, measured (not
// asserted): a 1-degree 50-level netCDF-4 model (open to first section,
// clicks to redrawn sections, depth slider steps) and a 0.25-degree
// 100-level classic file of 415 MB (open to first section, and the tab's
// memory then). Prints one line per figure.
//   node bench/page_bench.mjs        (after make web; CSECT_WEB_DIR as the tests)
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { pathToFileURL } from 'node:url';
import puppeteer from 'puppeteer-core';
import { makeNetcdfModel, python, tempDir, webDir } from '../test/common.mjs';

const dir = tempDir('csect-web-bench-');
const median = (v) => [...v].sort((a, b) => a - b)[Math.floor(v.length / 2)];

// The large model, written a level at a time (one variable, float, 415 MB).
function makeLargeClassic(file) {
  execFileSync(python, ['-c', String.raw`
import sys, numpy as np, netCDF4
nc = netCDF4.Dataset(sys.argv[1], 'w', format='NETCDF3_64BIT_OFFSET')
lon = np.arange(0, 360, 0.25); lat = np.arange(-90, 90.125, 0.25); depth = np.linspace(25, 2875, 100)
for n, v in (('depth', depth), ('latitude', lat), ('longitude', lon)):
    nc.createDimension(n, len(v)); x = nc.createVariable(n, 'f8', (n,)); x[:] = v
nc['depth'].units = 'km'; nc['latitude'].units = 'degrees_north'; nc['longitude'].units = 'degrees_east'
vs = nc.createVariable('vs', 'f4', ('depth', 'latitude', 'longitude')); vs.units = 'km/s'
la, lo = np.meshgrid(np.radians(lat), np.radians(lon), indexing='ij')
for k, d in enumerate(depth):
    vs[k, :, :] = ((3.2 + 0.0013 * d) * (1 + 0.03 * np.sin(2 * la) * np.cos(3 * lo + d / 700))).astype('f4')
nc.close()
`, file]);
  return file;
}

// The resident memory of this browser's largest renderer (the page's tab
// when it has one page), MiB: its processes are the browser's descendants.
function rendererMiB(browser) {
  const parent = new Map();
  const procs = [];
  for (const pid of fs.readdirSync('/proc').filter((p) => /^\d+$/.test(p))) {
    try {
      const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
      parent.set(Number(pid), Number(status.match(/PPid:\s+(\d+)/)[1]));
      if (fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').includes('--type=renderer')) {
        procs.push({ pid: Number(pid), rss: Number(status.match(/VmRSS:\s+(\d+)/)[1]) / 1024 });
      }
    } catch { /* gone */ }
  }
  const root = browser.process().pid;
  const ours = (pid) => { for (let p = pid; p > 1; p = parent.get(p)) if (p === root) return true; return false; };
  return Math.max(0, ...procs.filter((p) => ours(p.pid)).map((p) => p.rss));
}

const small = makeNetcdfModel(path.join(dir, 'dvs-1deg-50.nc'), { format: 'NETCDF4', step: 1, levels: 50, perturbation: true });
const large = makeLargeClassic(path.join(dir, 'vs-025deg-100.nc'));
const args = ['--headless=new', '--disable-gpu', '--no-first-run'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
let browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
const out = [];
async function fresh() {
  const page = await browser.newPage();
  await page.setViewport({ width: 1600, height: 1000 });
  await page.goto(pathToFileURL(path.join(webDir, 'csect-explorer.html')).href);
  await page.waitForSelector('body[data-ready="true"]');
  return page;
}
async function open(page, file) {
  const t0 = Date.now();
  await (await page.$('#file')).uploadFile(file);
  await page.waitForFunction((n) => document.getElementById('commands').textContent.includes(' ' + n + ' '), { timeout: 60000 },
    path.basename(file));
  await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))));
  return Date.now() - t0;
}

{
  const page = await fresh();
  const opens = [];
  for (let i = 0; i < 3; ++i) {
    if (i) await page.click('#example');
    opens.push(await open(page, small));
  }
  out.push(`1-degree 50-level netCDF-4 (${fs.statSync(small).size} bytes), open to first section drawn: ${opens.join(', ')} ms`);
  // Clicks: A then B on the map, sections of about 40 degrees in 1-degree steps.
  const xy = (lat, lon) => page.evaluate(({ x, y }) => {
    const m = document.querySelector('#map-base svg').getScreenCTM();
    return { x: m.a * x + m.e, y: m.d * y + m.f };
  }, { x: 40 + 2 * (lon + 180), y: 12 + 2 * (90 - lat) });
  const totals = [], frames = [];
  for (let i = 0; i < 12; ++i) {
    const a = await xy(-10 + i, 20), b = await xy(30, 60 + i);
    await page.mouse.click(a.x, a.y);
    await page.mouse.click(b.x, b.y);
    await page.waitForFunction((n) => window.csectExplorer.timings.sections.length >= n && window.csectExplorer.timings.sections.at(-1).frameMs > 0, {}, 0);
    const t = await page.evaluate(() => window.csectExplorer.timings.sections.at(-1));
    if (i < 2) continue;
    totals.push(t.totalMs);
    frames.push(t.frameMs);
  }
  out.push(`  click to redrawn section (about 45 degrees, 50 depths, 1-degree steps): ${median(totals).toFixed(1)} ms in the page, ` +
    `${median(frames).toFixed(1)} ms to the next frame (medians of ${totals.length})`);
  const steps = [];
  for (let layer = 5; layer <= 25; ++layer) {
    await page.$eval('#layer', (e, v) => { e.value = String(v); e.dispatchEvent(new Event('input')); }, layer);
    steps.push(await page.evaluate(() => window.csectExplorer.timings.maps.at(-1).ms));
  }
  out.push(`  a step of the depth slider: ${median(steps.slice(1)).toFixed(1)} ms median, ${Math.max(...steps.slice(1)).toFixed(1)} ms at most (${steps.length - 1} steps)`);
  await page.close();
}
{
  // A browser of its own, one page: its renderer is the tab.
  await browser.close();
  browser = await puppeteer.launch({ executablePath: process.env.CHROMIUM || '/usr/bin/chromium', headless: true, args });
  const page = await fresh();
  const before = rendererMiB(browser);
  const ms = await open(page, large);
  const heap = await page.evaluate(() => window.csectExplorer.module.HEAPU8.length);
  const metrics = await page.metrics();
  out.push(`0.25-degree 100-level classic file (${fs.statSync(large).size} bytes), open to first section drawn: ${ms} ms; ` +
    `the tab's resident memory ${before.toFixed(0)} MiB before, ${rendererMiB(browser).toFixed(0)} MiB after ` +
    `(wasm memory ${(heap / 1048576).toFixed(0)} MiB, JS heap ${(metrics.JSHeapUsedSize / 1048576).toFixed(0)} MiB)`);
  await page.close();
}
await browser.close();
fs.rmSync(dir, { recursive: true, force: true });
console.log(`# ${new Date().toISOString()}, ${os.cpus()[0].model}, ${os.cpus().length} cores, load ${os.loadavg().map((v) => v.toFixed(2)).join(' ')}`);
for (const line of out) console.log(line);
