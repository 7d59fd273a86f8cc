// What the browser tests share: the system's Chromium in headless mode through puppeteer-core
// (never a downloaded browser), the built site served on 127.0.0.1, and the page's own helpers.
//
// Chromium is $CHROMIUM (or $PUPPETEER_EXECUTABLE_PATH) when set, else the first of chromium,
// chromium-browser, google-chrome on PATH. The site is $CPS_WEB_SITE (default build-web).
import {accessSync, constants, mkdtempSync, rmSync} from 'node:fs';
import {tmpdir} from 'node:os';
import {delimiter, join, resolve} from 'node:path';
import {fileURLToPath} from 'node:url';
import puppeteer from 'puppeteer-core';
import {serve} from '../serve.mjs';

export const kRepo = resolve(fileURLToPath(import.meta.url), '../../..');
export const kSite = resolve(kRepo, process.env.CPS_WEB_SITE || 'build-web');

export function findChromium() {
  for (const name of ['CHROMIUM', 'PUPPETEER_EXECUTABLE_PATH']) {
    if (process.env[name]) return process.env[name];
  }
  for (const dir of (process.env.PATH || '').split(delimiter)) {
    for (const name of ['chromium', 'chromium-browser', 'google-chrome']) {
      const path = join(dir, name);
      try {
        accessSync(path, constants.X_OK);
        return path;
      } catch (e) {
        // not here
      }
    }
  }
  throw new Error('No Chromium found: install it (scripts/install-deps.sh) or set CHROMIUM');
}

// Starts the server and the browser. The browser resolves no host name at all, so a request to
// anywhere but 127.0.0.1 fails, and is seen by the page's request log (noForeignRequests).
export async function start(extra = {}) {
  const site = await serve(kSite, 0, extra);
  const profile = mkdtempSync(join(tmpdir(), 'cps-chromium-'));
  const args = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                '--disable-background-networking', '--disable-component-update', '--disable-sync',
                '--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE 127.0.0.1', `--user-data-dir=${profile}`,
                '--lang=ja'];
  if (process.getuid?.() === 0) args.push('--no-sandbox');
  // The archive's times are local times: the browser and the native programs of the tests
  // (TZ=UTC too) agree on the zone.
  const browser = await puppeteer.launch({executablePath: findChromium(), headless: true, args,
                                          protocolTimeout: 120000,
                                          env: {...process.env, TZ: 'UTC'}});
  return {
    site, browser,
    async close() {
      await browser.close();
      site.server.close();
      rmSync(profile, {recursive: true, force: true});
    },
  };
}

// A new page at `query` of the site, with every request it makes (its worker's too) logged in
// page.requests, and downloads going to page.downloads (a new folder).
export async function openPage(env, query = '') {
  const page = await env.browser.newPage();
  page.requests = [];
  page.on('request', (r) => page.requests.push(r.url()));
  page.on('pageerror', (e) => { page.errors = (page.errors || []).concat(String(e)); });
  page.downloads = mkdtempSync(join(tmpdir(), 'cps-downloads-'));
  const cdp = await page.createCDPSession();
  await cdp.send('Browser.setDownloadBehavior', {behavior: 'allow', downloadPath: page.downloads,
                                                 eventsEnabled: true});
  page.cdp = cdp;
  await page.setViewport({width: 680, height: 740});
  await page.goto(env.site.url + 'index.html' + query, {waitUntil: 'load'});
  await page.evaluate(() => window.cpsPage.ready);
  return page;
}

// Waits until the page is idle with `count` commands finished (data-commands).
export async function waitForCommands(page, count, timeout = 60000) {
  await page.waitForFunction(
    (n) => Number(document.documentElement.dataset.commands || 0) >= n &&
           document.documentElement.dataset.state !== 'busy',
    {timeout}, count);
}

// The controls' texts as the user sees them.
export function controls(page) {
  return page.evaluate(() => {
    const $ = (id) => document.getElementById(id);
    const out = {};
    for (let i = 1; i <= 5; i++) out['Label' + i] = $('Label' + i).textContent;
    for (let i = 1; i <= 3; i++) out['Edit' + i] = $('Edit' + i).value;
    for (let i = 1; i <= 2; i++) out['RichEdit' + i] = $('RichEdit' + i).value;
    return out;
  });
}

// The open box's text ('' when none), and closing it with its default button.
export function boxText(page) {
  return page.evaluate(() => {
    const t = document.querySelector('.veil .text');
    return t ? t.textContent : '';
  });
}
export async function waitForBox(page, kind, timeout = 60000) {
  await page.waitForSelector(`.veil .box.${kind}`, {timeout});
  return page.evaluate((k) => document.querySelector(`.veil .box.${k}`).innerText, kind);
}
export async function closeBox(page) {
  await page.click('.veil .buttons button');
}

// Every request went to the page's own server (or stayed inside the page: data:, blob:).
export function foreignRequests(page, env) {
  return page.requests.filter((u) => !u.startsWith(env.site.url) && !u.startsWith('data:') &&
                                     !u.startsWith('blob:'));
}
