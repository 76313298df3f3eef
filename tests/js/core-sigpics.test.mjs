// Signature and stamp pictures in the page engine: kept or cleared by the
// picture rule, drawn on the signer's line, and absent from the markup of
// documents that have none.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadCore } from './core-loader.mjs';

const Core = loadCore();
const PNG = 'data:image/png;base64,iVBORw0KGgo=';
const JPEG = 'data:image/jpeg;base64,/9j/4AAQ';
const NOW = Date.UTC(2024, 4, 1);

test('a signer picture and the stamp follow the logo rule; a member never stored stays absent', () => {
  const cases = [
    [PNG, PNG],
    [JPEG, JPEG],
    ['data:image/svg+xml;base64,PHN2Zz4=', ''],
    ['https://example.org/a.png', ''],
    ['data:image/png;base64,' + 'A'.repeat(3000000), ''],
    [42, ''],
    [null, ''],
  ];
  for (const [v, want] of cases) {
    assert.equal(Core.sig({ name: 'א', pic: v }).pic, want, String(v).slice(0, 40));
    assert.equal(Core.doc({ stamp: v }).stamp, want, String(v).slice(0, 40));
  }
  assert.deepEqual(Object.keys(Core.sig({ name: 'א', role: 'ב', later: 1 })), ['name', 'role', 'later']);
  assert.deepEqual(Object.keys(Core.sig({ pic: PNG, name: 'א', later: 1 })), ['name', 'role', 'pic', 'later']);
  assert.equal('stamp' in Core.doc(Core.sample('excel')), false);
  const store = Core.normalize({ docs: [{ stamp: PNG, sigs: [{ name: 'א', pic: JPEG }] }] });
  assert.equal(store.docs[0].stamp, PNG);
  assert.equal(store.docs[0].sigs[0].pic, JPEG);
});

test('every sample without pictures draws the signers as before; cleared pictures draw the same', () => {
  for (const key of Object.keys(Core.PRESETS)) {
    for (const orient of ['land', 'port']) {
      const d = Core.sample(key);
      d.orient = orient;
      const body = Core.kitParts({ doc: d, now: NOW }).body;
      assert.doesNotMatch(body, /sgp|stp|sls/, `${key} ${orient}`);
      for (const s of d.sigs.filter((g) => g.name)) {
        const line = `<div class="sg"><i class="sl" aria-hidden="true"></i><b role="paragraph">${Core.esc(s.name)}</b>` +
          (s.role ? `<span role="paragraph">${Core.esc(s.role)}</span>` : '') + '</div>';
        assert.ok(body.includes(line), `${key} ${orient}: ${s.name}`);
      }
      const cleared = { ...d, stamp: 'bad', sigs: d.sigs.map((s) => ({ ...s, pic: '' })) };
      assert.equal(Core.kitParts({ doc: cleared, now: NOW }).body, body, `${key} ${orient}, pictures cleared`);
    }
  }
});

test('a signature stands over its own line; the stamp on the first drawn signer, else alone in the footer', () => {
  const page = (sigs, seal = false, inst = '') => Core.kitParts({ doc: { sigs, stamp: PNG, seal, inst, students: [{ name: 'ש' }] }, now: NOW }).body;
  const two = page([{ name: 'א', role: 'המנהל', pic: JPEG }, { name: 'ב' }], false, 'אלון');
  const sgs = two.match(/<div class="sg">.*?<\/div>/g);
  assert.equal(sgs.length, 2);
  // The pictures say what they are: the signer's role, the institution's stamp.
  assert.equal(sgs[0], `<div class="sg"><img class="sgp" alt="חתימת המנהל" src="${JPEG}"><i class="sl sls">` +
    `<img class="stp" alt="חותמת אלון" src="${PNG}"></i><b role="paragraph">א</b><span role="paragraph">המנהל</span></div>`);
  assert.equal(sgs[1], '<div class="sg"><i class="sl" aria-hidden="true"></i><b role="paragraph">ב</b></div>');
  // A signer of a picture alone is drawn; an empty one before it is not, and does not take the stamp.
  const alone = page([{ name: '' }, { pic: PNG }]).match(/<div class="sg">.*?<\/div>/g);
  assert.deepEqual(alone, [`<div class="sg"><img class="sgp" alt="חתימה" src="${PNG}"><i class="sl sls">` +
    `<img class="stp" alt="חותמת בית הספר" src="${PNG}"></i></div>`]);
  const none = page([]);
  assert.equal(none.match(/class="stp"/g).length, 1);
  assert.match(none, /<div class="fc"><img class="stp" alt="חותמת בית הספר" src="[^"]+"><\/div><\/div>/, 'in the last cell');
});

test('the pictures\' alternative texts are in the page\'s language', () => {
  const alts = (lang, inst, role) => {
    const body = Core.kitParts({ doc: { lang, inst, logo: PNG, stamp: PNG, seal: true, sigs: [{ name: 'א', role, pic: JPEG }], students: [{ name: 'ש' }] }, now: NOW }).body;
    return [...body.matchAll(/(?:alt|aria-label)="([^"]*)"/g)].map((m) => m[1]).filter((a) => a).sort();
  };
  const cases = [
    ['he', 'אלון', 'המנהל', ['חותם התעודה', 'חותמת אלון', 'חתימת המנהל', 'סמל אלון']],
    ['he', '', '', ['חותם התעודה', 'חותמת בית הספר', 'חתימה', 'סמל בית הספר']],
    ['ar', 'مدرسة النور', 'المدير', ['ختم الشهادة', 'ختم مدرسة النور', 'شعار مدرسة النور', 'توقيع المدير']],
    ['ar', '', '', ['ختم الشهادة', 'ختم المدرسة', 'شعار المدرسة', 'توقيع']],
  ];
  for (const [lang, inst, role, want] of cases) assert.deepEqual(alts(lang, inst, role), [...want].sort(), `${lang} ${inst || 'no name'}`);
});
