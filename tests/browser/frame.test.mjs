// The shared frame of the working window (Base and its markup) in real
// Chromium against the real executable: calls to the program, the notice,
// dialogs and Escape, the first-run terms, links, the version check and the
// announcement bar, the heartbeat, reduced motion.
//
// One program and one browser for the whole file; every test opens its own
// page. MV_SCREENS=<folder> also writes screenshots at 1400x900 there.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { launch, findChromium } from '../js/browser.mjs';
import { STUCK, startApp, bodyOf, browserCalls, fulfillProven, proofOf, stateHandled, until, watchPage } from '../integration/lib.mjs';

const FAILED = 'משהו לא הצליח. נסו שוב.';
const GONE = 'התוכנה לא עונה. אולי היא נסגרה? פתחו אותה שוב.';
const STRANGER = 'בכתובת של התוכנה עונה עכשיו תוכנה אחרת, ולכן לא נשלח אליה דבר. פתחו את התוכנה שוב.';
const SCREENS = process.env.MV_SCREENS;

let app, browser, ctx;

before(async () => {
  assert.ok(findChromium(), 'Chromium must be installed (Debian package "chromium")');
  [app, browser] = await Promise.all([startApp(), launch()]);
  ctx = await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: 'he-IL' });
});

after(async () => {
  await browser?.close();
  await app?.stop();
});

/**
 * Opens the main page and waits until its state call has been answered and
 * handled. `clock` installs Playwright's clock first; `news` answers
 * /api/news with that object (or aborts the call when it is 'down').
 */
async function openPage({ clock = false, news } = {}) {
  // A clock belongs to the whole context, so a page with one gets its own.
  const page = await (clock ? await browser.newContext({ viewport: { width: 1400, height: 900 }, locale: 'he-IL' }) : ctx).newPage();
  // A paused clock: the page's timers run only when a test moves it, so the
  // page's own work between two steps cannot shift them. The quiet check's
  // delay, for one, starts only once the state answer has been handled.
  await watchPage(page, { clock });
  if (news !== undefined) await routeNews(page, news);
  await page.goto(`http://127.0.0.1:${app.port}/`);
  await stateHandled(page);
  return page;
}

async function routeNews(page, news) {
  await page.unroute('**/api/news');
  await page.route('**/api/news', (route) => news === 'down' ? route.abort('connectionrefused')
    : fulfillProven(route, app.root, { status: 200, contentType: 'application/json', body: JSON.stringify(news) }));
}

const shown = (page, sel) => page.locator(sel).isVisible();

async function shot(page, name) {
  if (!SCREENS) return;
  fs.mkdirSync(SCREENS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENS, name + '.png') });
}

/** Every request the page makes from now on to `suffix`, with its method, token and body. */
function recordCalls(page, suffix) {
  const calls = [];
  page.on('request', (r) => {
    if (new URL(r.url()).pathname === suffix) calls.push({ method: r.method(), token: r.headers()['x-token'], body: bodyOf(app.root, r) });
  });
  return calls;
}

test('first run: the terms hold the window until accepted, and the acceptance is kept', async () => {
  const page = await openPage();
  assert.ok(await shown(page, '#about'), 'the terms open by themselves');
  assert.ok(await shown(page, '#firstRun'));
  assert.ok(!(await shown(page, '#aboutX')), 'no close button');
  await shot(page, 'terms');

  await page.keyboard.press('Escape');
  await page.mouse.click(20, 450); // the backdrop, beside the box
  assert.ok(await shown(page, '#about'), 'neither Escape nor the backdrop closes the terms');

  const start = page.locator('#startBtn');
  const states = [];
  for (let i = 0; i < 3; i++) {
    states.push(await start.isDisabled());
    await page.locator('#agree').click();
  }
  assert.deepEqual(states, [true, false, true], 'ticking enables, unticking disables again');

  // A page's hook, given through its own start, runs after the box closes.
  await page.evaluate(() => Base.start('x', { firstRunDone: () => { window.hookSawClosed = document.getElementById('about').hidden; } }));
  const accept = recordCalls(page, '/api/accept');
  const accepted = page.waitForResponse((r) => r.url().endsWith('/api/accept'));
  await start.click();
  assert.ok(!(await shown(page, '#about')));
  assert.equal(await page.evaluate(() => window.hookSawClosed), true);
  await accepted;
  assert.deepEqual(accept.map((c) => [c.method, c.body]), [['POST', '{}']]);
  await page.close();

  const again = await openPage();
  assert.ok(!(await shown(again, '#about')), 'a later start skips the terms');
  await again.close();
});

test('api: token on every call, GET without a body, and the three ways a call fails', async () => {
  const page = await openPage();
  const calls = recordCalls(page, '/api/ping');
  await page.route('**/api/plain', (r) => fulfillProven(r, app.root, { status: 500, contentType: 'text/plain', body: 'oops' }));
  // An answer without a proof, and one whose proof is of another body.
  await page.route('**/api/unproven', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}' }));
  await page.route('**/api/otherproof', (r) => r.fulfill({ status: 200, contentType: 'application/json', body: '{"ok":true}',
    headers: { 'X-Proof': proofOf(app.root, r.request().headers()['x-challenge'], 200, '{"ok":false}') } }));
  const r = await page.evaluate(async () => {
    const out = {};
    const settle = (p) => p.then((v) => ({ ok: v }), (e) => ({ err: e.message, status: e.status }));
    out.plain = await settle(Base.api('/api/plain'));
    out.unproven = await settle(Base.api('/api/unproven'));
    out.otherproof = await settle(Base.api('/api/otherproof'));
    out.get = await settle(Base.api('/api/ping'));
    out.post = await settle(Base.api('/api/ping', {}));
    out.empty = await settle(Base.api('/alive')); // 204 without a body
    out.refused = await settle(Base.api('/api/link', { url: 'ftp://example.org/' }));
    const saved = TOKEN;
    TOKEN = 'bad';
    out.forbidden = await Base.api('/api/ping').catch((e) => ({ err: e.message, status: e.status, token: e.answer.token }));
    TOKEN = saved;
    return out;
  });
  assert.deepEqual(r.get, { ok: { ok: true } });
  assert.deepEqual(r.post, { ok: { ok: true } });
  assert.deepEqual(r.empty, { ok: {} });
  assert.deepEqual(r.refused, { err: 'קישור לא תקין', status: 400 }, "the program's own message is passed on");
  assert.deepEqual(r.plain, { err: FAILED, status: 500 }, 'an answer without a message gets the general one');
  assert.deepEqual(r.unproven, { err: STRANGER, status: 0 }, 'an answer without a proof is no answer of the program');
  assert.deepEqual(r.otherproof, { err: STRANGER, status: 0 }, 'nor is one with the proof of another answer');
  assert.deepEqual(r.forbidden, { err: 'החלון הזה שייך להפעלה קודמת של התוכנה.', status: 403, token: 'stale' },
    'a dead token is told apart, so the page can find its program again');
  assert.deepEqual(calls.map((c) => [c.method, c.body ?? null]).slice(0, 2), [['GET', null], ['POST', '{}']]);
  assert.deepEqual(calls.slice(0, 2).map((c) => c.token), [app.token, app.token]);
  await page.close();
});

test('the heartbeat runs in a worker, without the token', async () => {
  const page = await openPage();
  const beats = recordCalls(page, '/alive');
  await page.waitForRequest((r) => r.url().endsWith('/alive'), { timeout: STUCK });
  assert.equal(page.workers().length, 1);
  // The calls' proof rounds go to /alive too, and as bare.
  assert.ok(beats.length >= 1);
  assert.deepEqual([...new Set(beats.map((b) => `${b.method} ${b.token}`))], ['GET undefined']);
  await page.close();
});

test('a print window\'s heartbeat runs in a worker too and names its job', async () => {
  assert.equal((await app.api('/api/print', JSON.stringify({ data: { doc: {}, only: null } }))).status, 200);
  const address = await until(() => browserCalls(app.root).flat().map((a) => /https?:\/\/[^ ]*\/kit\?[^ ]*/.exec(a)?.[0]).find(Boolean),
    STUCK, 'the print window');
  const page = await ctx.newPage();
  // Without auto=1 the page does not print, so nothing waits on a dialog.
  await page.goto(address.replace(/auto=1&?/, ''));
  // The beat names the job, which the program keeps while the window is open.
  const beat = await page.waitForRequest((r) => new URL(r.url()).pathname === '/alive', { timeout: STUCK });
  assert.equal(new URL(beat.url()).searchParams.get('job'), new URL(address).searchParams.get('job'));
  assert.equal(page.workers().length, 1);
  await page.close();
});

test('notice lifetimes: 5 s, with actions until dismissed or replaced, each notice its own full time', async () => {
  const page = await openPage({ clock: true });
  const visibleAfter = async (steps) => {
    const seen = [];
    for (const [ms, js] of steps) {
      if (js) await page.evaluate(js);
      await page.clock.runFor(ms);
      seen.push(await shown(page, '#toast'));
    }
    return seen;
  };
  const cases = [
    ['plain', [['Base.toast("נשמר")', 4999], [null, 2]], [true, false]],
    ['with an action', [['Base.toast("נשמר", [{label: "פתיחה", run() {}}])', 60000], ['document.getElementById("toastX").click()', 1]], [true, false]],
    ['with an action, replaced by a plain one', [['Base.toast("א", [{label: "פתיחה", run() {}}])', 20000], ['Base.toast("ב")', 4999], [null, 2]], [true, true, false]],
    ['replaced after 4 s', [['Base.toast("א")', 4000], ['Base.toast("ב")', 4500], [null, 501]], [true, true, false]],
    ['hidden by hand, then shown again', [['Base.toast("א")', 1000], ['document.getElementById("toastX").click()', 1000], ['Base.toast("ב")', 4999]], [true, false, true]],
  ];
  for (const [what, steps, want] of cases) {
    await page.evaluate(() => { document.getElementById('toast').hidden = true; });
    await page.clock.runFor(13000); // let any earlier timer fire
    assert.deepEqual(await visibleAfter(steps.map(([js, ms]) => [ms, js])), want, what);
  }

  // An action runs after the notice hides, so a notice it shows stays.
  await page.evaluate(() => Base.toast('שגיאה <b>', [{ label: 'שוב', run() { Base.toast('הצליח'); } }], true));
  assert.equal(await page.locator('#toastText').textContent(), 'שגיאה <b>', 'plain text, never markup');
  assert.ok(await page.locator('#toast').evaluate((t) => t.classList.contains('bad')));
  await page.locator('#toastBtns button').click();
  assert.ok(await shown(page, '#toast'));
  assert.equal(await page.locator('#toastText').textContent(), 'הצליח');
  assert.ok(!(await page.locator('#toast').evaluate((t) => t.classList.contains('bad'))));
  assert.equal(await page.locator('#toastBtns button').count(), 0);
  await page.close();
});

test('Escape closes the top dialog, then the next, then the notice; focus goes back each time', async () => {
  const page = await openPage({ clock: true });
  await page.locator('#aboutBtn').focus();
  const focused = () => page.evaluate(() => document.activeElement.id || document.activeElement.className);
  await page.evaluate(() => Base.showAbout(false));
  await page.clock.runFor(30);
  assert.equal(await focused(), 'updBtn', 'the first button that is not an icon');
  await page.evaluate(() => { Base.toast('הודעה'); Base.ask('למחוק?', 'אי אפשר לבטל.', 'מחיקה', () => {}); });
  await page.clock.runFor(30);
  assert.equal(await focused(), 'btn', 'the question starts on its safe choice, ביטול');

  const steps = [];
  for (let i = 0; i < 3; i++) {
    await page.keyboard.press('Escape');
    steps.push([await shown(page, '#askDlg'), await shown(page, '#about'), await shown(page, '#toast'), await focused()]);
  }
  assert.deepEqual(steps, [
    [false, true, true, 'updBtn'],
    [false, false, true, 'aboutBtn'],
    [false, false, false, 'aboutBtn'],
  ]);
  await page.evaluate(() => Base.close('about')); // already closed: no focus change
  assert.equal(await focused(), 'aboutBtn');
  await page.close();
});

test('a field clicked in a dialog before its focus moves keeps the focus', async () => {
  const page = await openPage({ clock: true });
  await page.evaluate(() => Base.showAbout(false));
  await page.locator('#siteBtn').focus();
  await page.clock.runFor(30);
  assert.equal(await page.evaluate(() => document.activeElement.id), 'siteBtn');
  await page.close();
});

test('ask: labels, the alternative, and which action each button runs', async () => {
  const page = await openPage();
  const run = (alt, click) => page.evaluate(([alt, click]) => {
    window.ran = [];
    Base.ask('כותרת', 'טקסט', alt ? 'מחיקה' : undefined, () => window.ran.push('yes'),
      alt ? { label: 'שמירה', run: () => window.ran.push('alt') } : undefined);
    const labels = [...document.querySelectorAll('#askDlg .foot button')].filter((b) => !b.hidden).map((b) => b.textContent);
    document.querySelector(click).click();
    return { labels, ran: window.ran, open: !document.getElementById('askDlg').hidden };
  }, [alt, click]);
  assert.deepEqual(await run(false, '#askYes'), { labels: ['כן', 'ביטול'], ran: ['yes'], open: false });
  assert.deepEqual(await run(true, '#askAlt'), { labels: ['מחיקה', 'שמירה', 'ביטול'], ran: ['alt'], open: false });
  assert.deepEqual(await run(true, '#askDlg .foot [data-close]'), { labels: ['מחיקה', 'שמירה', 'ביטול'], ran: [], open: false });
  // A question's backdrop closes it; the about box's never does.
  await page.evaluate(() => { Base.showAbout(false); Base.ask('א', 'ב', '', () => {}); });
  await page.mouse.click(20, 450);
  assert.deepEqual([await shown(page, '#askDlg'), await shown(page, '#about')], [false, true]);
  await page.mouse.click(20, 450);
  assert.ok(await shown(page, '#about'));
  await page.close();
});

test('https:// links go to the program and never navigate the window', async () => {
  const page = await openPage();
  const popups = [];
  ctx.on('page', (p) => popups.push(p));
  await page.evaluate(() => {
    const a = document.createElement('a');
    a.href = 'https://example.org/guide?x=1';
    a.innerHTML = '<span id="inner">מדריך</span>';
    document.getElementById('app').appendChild(a);
  });
  await page.locator('#inner').click();
  await page.locator('.sig a').hover();
  await page.locator('.sig a').click();
  await page.locator('#aboutBtn').click();
  await page.locator('#siteBtn').click();
  const want = ['https://example.org/guide?x=1', process.env.MIRVALET_SITE, process.env.MIRVALET_SITE];
  const opened = () => browserCalls(app.root).filter((a) => a.length === 1 && a[0].startsWith('https://')).map((a) => a[0]);
  await until(() => opened().length >= want.length, STUCK, 'the links to be opened').catch(() => {});
  assert.deepEqual(opened(), want);
  assert.equal(new URL(page.url()).pathname, '/');
  assert.equal(popups.length, 0, 'no window of the browser opens');
  ctx.removeAllListeners('page');
  await page.close();
});

test('the busy overlay lies over dialogs and the notice, and an empty text hides it', async () => {
  const page = await openPage();
  await page.evaluate(() => { Base.showAbout(false); Base.toast('נשמר'); Base.busy('מכינים PDF...'); });
  const top = () => page.evaluate(() => [[700, 450], [700, 900 - 110]].map(([x, y]) => !!document.elementFromPoint(x, y).closest('#busy')));
  assert.deepEqual(await top(), [true, true]);
  assert.equal(await page.locator('#busyText').textContent(), 'מכינים PDF...');
  await shot(page, 'busy');
  for (const call of ['Base.busy("")', 'Base.busy()']) {
    await page.evaluate('Base.busy("שוב")');
    await page.evaluate(call);
    assert.ok(!(await shown(page, '#busy')), call);
  }
  await page.close();
});

test('the notice keeps 16 px from the sides of a narrow window', async () => {
  const page = await openPage();
  await page.setViewportSize({ width: 360, height: 640 });
  await page.evaluate(() => Base.toast('הודעה ארוכה מאוד שלא נגמרת, עם עוד ועוד מילים כדי למלא את כל השורה ויותר', [{ label: 'פתיחת התיקייה', run() {} }]));
  const box = await page.locator('#toast').boundingBox();
  const width = await page.evaluate(() => document.documentElement.clientWidth);
  assert.ok(box.x >= 16 && box.x + box.width <= width - 16, JSON.stringify(box));
  await page.close();
});

test('reduced motion: the notice enters and the spinner turns only when motion is allowed', async () => {
  const page = await openPage();
  const motion = () => page.evaluate(() => {
    Base.toast('א');
    Base.busy('רגע');
    const r = [getComputedStyle(document.getElementById('toast')).animationName,
      getComputedStyle(document.querySelector('#busy .spin')).animationName,
      getComputedStyle(document.querySelector('.btn')).transitionDuration];
    Base.busy();
    return r;
  });
  assert.deepEqual((await motion()).slice(0, 2), ['toastIn', 'spin']);
  await page.emulateMedia({ reducedMotion: 'reduce' });
  const still = await motion();
  assert.deepEqual(still.slice(0, 2), ['none', 'none']);
  assert.ok(still[2].split(',').every((d) => parseFloat(d) === 0), still[2]);
  await page.close();
});

test('the shared look: hidden wins over a display rule, and print leaves out the frame', async () => {
  const page = await openPage();
  await page.evaluate(() => {
    const s = document.createElement('style');
    s.textContent = '#app p{display:block}';
    document.head.appendChild(s);
    document.getElementById('app').insertAdjacentHTML('afterbegin', '<p id="stLine">טוען...</p>');
    document.getElementById('stLine').hidden = true;
    Base.toast('א');
    document.getElementById('news').hidden = false;
  });
  assert.ok(!(await shown(page, '#stLine')));
  await page.emulateMedia({ media: 'print' });
  for (const sel of ['.sig', '#toast', '.top', '#news']) assert.ok(!(await shown(page, sel)), sel);
  await page.close();
});

const NEWER = { latest: '1.2.0', url: 'https://example.org/get', newer: true, ads: [] };

test('the visible version check: every outcome in updText, one download button', async () => {
  const page = await openPage();
  await page.locator('#aboutBtn').click();
  const cases = [
    ['feed failed', { latest: '', url: '', newer: false, ads: [], error: true }, 'לא הצלחנו לבדוק עכשיו. אולי אין חיבור לאינטרנט.', 0],
    ['up to date', { latest: '1.0.0', url: 'https://example.org/', newer: false, ads: [] }, 'יש לכם את הגרסה החדשה ביותר.', 0],
    ['newer, no notes', NEWER, 'יש גרסה חדשה: 1.2.0', 1],
    ['newer with notes', { ...NEWER, notes: 'תבניות חדשות' }, 'יש גרסה חדשה: 1.2.0. תבניות חדשות⬇ להורדת הגרסה החדשה', 1],
    ['program gone', 'down', 'לא הצלחנו לבדוק עכשיו.', 0],
  ];
  for (const [what, news, text, buttons] of cases) {
    await routeNews(page, news);
    for (let i = 0; i < 2; i++) {
      const answered = page.waitForEvent('requestfinished', (r) => r.url().endsWith('/api/news')).catch(() => {});
      await page.locator('#updBtn').click();
      await Promise.race([answered, page.waitForEvent('requestfailed')]);
      await page.waitForFunction(() => document.getElementById('updText').textContent !== 'בודקים...');
    }
    const got = await page.locator('#updText').textContent();
    if (buttons) assert.ok(got.startsWith(text.replace('⬇ להורדת הגרסה החדשה', '')), what + ': ' + got);
    else assert.equal(got, text, what);
    assert.equal(await page.locator('#updText button').count(), buttons, what + ': pressed twice, one button');
  }
  await routeNews(page, { ...NEWER, notes: 'תבניות חדשות' });
  await page.locator('#updBtn').click();
  await page.locator('#updText button').waitFor();
  await shot(page, 'about');
  const linked = page.waitForRequest((r) => r.url().endsWith('/api/link'));
  await page.locator('#updText button').click();
  const link = await linked;
  assert.deepEqual(JSON.parse(bodyOf(app.root, link)), { url: 'https://example.org/get' });
  await page.close();
});

test('the quiet check 1.5 s after the state: a newer version gives a notice that stays until dismissed; a failure shows nothing', async () => {
  const quiet = async (news) => {
    const page = await openPage({ clock: true, news });
    await page.clock.runFor(1499);
    const early = await shown(page, '#toast');
    const asked = page.waitForEvent(news === 'down' ? 'requestfailed' : 'requestfinished', (r) => r.url().endsWith('/api/news'));
    await page.clock.runFor(2);
    await asked;
    await page.evaluate(() => Promise.resolve());
    return { page, early };
  };
  const { page, early } = await quiet(NEWER);
  assert.equal(early, false);
  await page.locator('#toast').waitFor();
  assert.equal(await page.locator('#toastText').textContent(), 'יש גרסה חדשה של התוכנה (1.2.0). העבודות השמורות יישארו.');
  assert.equal(await page.locator('#toastBtns button').textContent(), '⬇ להורדה');
  assert.ok(await page.locator('#updText').isHidden(), 'the about box is left alone');
  await shot(page, 'notice');
  await page.clock.runFor(60000);
  assert.ok(await shown(page, '#toast'));
  await page.locator('#toastX').click();
  assert.ok(!(await shown(page, '#toast')));
  await page.close();

  for (const news of ['down', { latest: '', url: '', newer: false, ads: [], error: true }]) {
    const r = await quiet(news);
    await r.page.clock.runFor(100);
    assert.ok(!(await shown(r.page, '#toast')), JSON.stringify(news));
    await r.page.close();
  }
});

test('the real program\'s news answer is taken quietly', async () => {
  const page = await openPage({ clock: true });
  const answered = page.waitForEvent('requestfinished', (r) => r.url().endsWith('/api/news'));
  await page.clock.runFor(1501);
  await answered;
  await page.clock.runFor(100);
  assert.ok(!(await shown(page, '#toast')));
  assert.ok(!(await shown(page, '#news')));
  await page.close();
});

test('announcements: one at a time, plain text, dismissed ones reported', async () => {
  const ads = [
    { id: 'a1', title: 'חדש!', text: 'תבניות <i>חדשות</i> לסוף השנה', link: 'https://example.org/new', label: 'לצפייה' },
    { id: 'a2', text: 'רק טקסט' },
  ];
  const page = await openPage({ clock: true, news: { ...NEWER, newer: false, ads } });
  const seen = recordCalls(page, '/api/adseen');
  await page.clock.runFor(1600);
  const bar = page.locator('#news');
  await bar.waitFor();
  const look = () => bar.evaluate((b) => ({
    bold: b.querySelector('p b')?.textContent ?? null,
    text: b.querySelector('p').textContent,
    buttons: [...b.querySelectorAll('button')].map((x) => x.textContent),
  }));
  assert.deepEqual(await look(), { bold: 'חדש! ', text: 'חדש! תבניות <i>חדשות</i> לסוף השנה', buttons: ['לצפייה', '×'] });
  await shot(page, 'news');
  await bar.locator('.btn').click();
  assert.ok(await bar.isVisible(), 'the link button leaves the announcement');
  await bar.locator('.x').click();
  assert.deepEqual(await look(), { bold: null, text: 'רק טקסט', buttons: ['×'] });
  await bar.locator('.x').click();
  assert.ok(await bar.isHidden());
  // The calls are made on the clicks; the recorder hears of them a little later.
  await until(() => seen.length >= 2, STUCK, 'the dismissals to be reported').catch(() => {});
  assert.deepEqual(seen.map((c) => JSON.parse(c.body)), [{ id: 'a1' }, { id: 'a2' }]);
  await page.close();
});

test('a stopped program: calls fail with the message that it does not answer', async () => {
  const page = await openPage();
  await app.stop();
  const msg = await page.evaluate(() => Base.api('/api/ping').then(() => 'answered', (e) => e.message));
  assert.equal(msg, GONE);
  await page.close();
});
