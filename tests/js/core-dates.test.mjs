// Hebrew and civil dates, checked against two independent calendars:
// hebcal (its own arithmetic) and the host's ICU with Hebrew names.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { HDate, gematriya, months } from '@hebcal/core';
import { loadCore } from './core-loader.mjs';

const Core = loadCore();

// Local noon of a civil day: the Hebrew date follows the local civil day.
const day = (y, m, d) => new Date(y, m - 1, d, 12);

test('Hebrew numerals follow the examples and the letter rules', () => {
  // Days through heDate: ה׳ טבת תשפ״ו is 25 December 2025.
  assert.equal(Core.heDate(day(2025, 12, 25)), 'ה׳ טבת תשפ״ו');
  const days = { 1: 'א׳', 15: 'ט״ו', 16: 'ט״ז', 30: 'ל׳' };
  for (let d = 1; d <= 30; d++) {
    const at = day(2025, 9, 22); // 29 Elul 5785; walk forward into Tishri 5786
    const m = new Date(at.getTime() + d * 86400000);
    const first = Core.heDate(m).split(' ')[0];
    const n = new HDate(m).getDate();
    if (days[n]) assert.equal(first, days[n]);
    assert.ok(!/[ךםןףץ'"]/.test(first), first);
  }
  assert.equal(Core.heYear(day(2025, 1, 1)), 'תשפ״ה');
  assert.equal(Core.heYear(day(2026, 1, 1)), 'תשפ״ו');
});

test('Hebrew numerals 1 to 999 agree with hebcal, and the thousands never show', () => {
  // Hebrew year 5000 + n starts in the autumn of civil year 1239 + n, so 1
  // January of civil year 1240 + n lies in it: heYear writes n in letters.
  for (let n = 1; n <= 999; n++) {
    const at = new Date(2000, 0, 1, 12);
    at.setFullYear(1240 + n);
    assert.equal(new HDate(at).getFullYear(), 5000 + n);
    assert.equal(Core.heYear(at), gematriya(n), 'year ' + (5000 + n));
  }
});

// Month names as the pages print them, by hebcal's month numbers.
function hebcalMonth(hd) {
  const m = hd.getMonth();
  const names = {
    [months.NISAN]: 'ניסן', [months.IYYAR]: 'אייר', [months.SIVAN]: 'סיון', [months.TAMUZ]: 'תמוז',
    [months.AV]: 'אב', [months.ELUL]: 'אלול', [months.TISHREI]: 'תשרי', [months.CHESHVAN]: 'חשון',
    [months.KISLEV]: 'כסלו', [months.TEVET]: 'טבת', [months.SHVAT]: 'שבט', [months.ADAR_II]: 'אדר ב׳'
  };
  if (m === months.ADAR_I) return hd.isLeapYear() ? 'אדר א׳' : 'אדר';
  return names[m];
}

test('heDate matches hebcal and ICU over five years of consecutive days', () => {
  // 5784 and 5787 are leap years (both Adars), 5785 and 5786 common.
  const icu = new Intl.DateTimeFormat('he-u-ca-hebrew', { day: 'numeric', month: 'long', year: 'numeric' });
  const spelling = { 'חשוון': 'חשון', 'סיוון': 'סיון' };
  const seen = new Set();
  for (let at = day(2023, 9, 1); at < day(2028, 9, 30); at = new Date(at.getFullYear(), at.getMonth(), at.getDate() + 1, 12)) {
    const hd = new HDate(at);
    const want = gematriya(hd.getDate()) + ' ' + hebcalMonth(hd) + ' ' + gematriya(hd.getFullYear() % 1000);
    const got = Core.heDate(at);
    assert.equal(got, want, at.toDateString());
    const parts = Object.fromEntries(icu.formatToParts(at).map((p) => [p.type, p.value]));
    const month = spelling[parts.month] || parts.month;
    assert.equal(got.split(' ')[0], gematriya(Number(parts.day)), 'ICU day ' + at.toDateString());
    assert.ok(got.includes(' ' + month + ' '), 'ICU month ' + month + ' in ' + got);
    seen.add(hebcalMonth(hd));
  }
  for (const m of ['אדר', 'אדר א׳', 'אדר ב׳', 'חשון', 'סיון']) assert.ok(seen.has(m), m);
});

test('civil dates have no leading zeros', () => {
  const cases = [[day(2026, 1, 9), '9.1.2026'], [day(2026, 3, 5), '5.3.2026'], [day(2025, 12, 31), '31.12.2025']];
  for (const [at, want] of cases) assert.equal(Core.dateText({ dateMode: 'greg' }, at), want);
});

test('dateText writes the document date mode for the given moment', () => {
  const at = day(2026, 1, 9);
  const he = Core.heDate(at);
  assert.equal(he, 'כ׳ טבת תשפ״ו');
  const cases = [
    [{ dateMode: 'heb' }, he],
    [{ dateMode: 'greg' }, '9.1.2026'],
    [{ dateMode: 'both' }, he + ' · 9.1.2026'],
    [{ dateMode: 'none' }, ''],
    [{ dateMode: 'custom', dateText: '  ערב  פסח\n' }, 'ערב פסח'],
    [{ dateMode: 'custom', dateText: 'x'.repeat(70) }, 'x'.repeat(60)],
    [{ dateMode: 'custom' }, ''],
    [{ dateMode: 'weird' }, '']
  ];
  for (const [d, want] of cases) assert.equal(Core.dateText(d, at), want, JSON.stringify(d));
  assert.equal(Core.dateText({ dateMode: 'greg' }, at.getTime()), '9.1.2026', 'milliseconds are a moment too');
  assert.equal(Core.dateText({ dateMode: 'heb' }), Core.heDate(), 'no moment means now');
});

test('a moment that is not a date prints no date rather than garbage', () => {
  for (const mode of ['heb', 'greg', 'both']) {
    const t = Core.dateText({ dateMode: mode }, 'not a date');
    assert.ok(!/NaN|Invalid/.test(t), mode + ': ' + t);
  }
  assert.equal(Core.dateText({ dateMode: 'both' }, 'not a date'), '', 'no lone separator');
  assert.equal(Core.heDate('not a date'), '');
  assert.equal(Core.heYear(NaN), '');
});

test('Arabic dates in each month-name style and digit style, across a year boundary', () => {
  // [date, levant, egypt, both]: written by hand.
  const table = [
    [day(2025, 12, 31), '31 كانون الأول 2025', '31 ديسمبر 2025', '31 كانون الأول (ديسمبر) 2025'],
    [day(2026, 1, 1), '1 كانون الثاني 2026', '1 يناير 2026', '1 كانون الثاني (يناير) 2026'],
    [day(2026, 1, 15), '15 كانون الثاني 2026', '15 يناير 2026', '15 كانون الثاني (يناير) 2026'],
    [day(2026, 2, 28), '28 شباط 2026', '28 فبراير 2026', '28 شباط (فبراير) 2026'],
    [day(2026, 6, 30), '30 حزيران 2026', '30 يونيو 2026', '30 حزيران (يونيو) 2026'],
    [day(2026, 10, 9), '9 تشرين الأول 2026', '9 أكتوبر 2026', '9 تشرين الأول (أكتوبر) 2026']
  ];
  for (const [at, levant, egypt, both] of table) {
    assert.equal(Core.arDate(at, 'levant'), levant);
    assert.equal(Core.arDate(at, 'egypt'), egypt);
    assert.equal(Core.arDate(at, 'both'), both);
    assert.equal(Core.arDate(at, 'unknown'), levant, 'an unknown style is the Levantine one');
  }
  assert.equal(Core.arDate(day(2026, 1, 15), 'levant', true), '١٥ كانون الثاني ٢٠٢٦');
  assert.equal(Core.arDate(day(2025, 12, 31), 'both', true), '٣١ كانون الأول (ديسمبر) ٢٠٢٥');
  assert.equal(Core.arDate('not a date', 'levant'), '');
  assert.equal(Core.arDigits('10/9 ו-2026'), '١٠/٩ ו-٢٠٢٦');
  assert.deepEqual([day(2026, 8, 31), day(2026, 9, 1), day(2027, 1, 3)].map(Core.schoolYear),
    ['2025/2026', '2026/2027', '2026/2027']);
});
