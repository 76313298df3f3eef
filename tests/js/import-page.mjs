// A page that holds web/import.js the way the editor does: inside one
// strict-mode function, beside small stand-ins for the editor's names
// ($, on, X, named, save, shown, roomFor, MAX_STUDENTS) and for Base, with the real
// Core. What the import asked of them is recorded in the page's `Seen`;
// `Editor` gives the tests the import's functions and the editor state.
import { readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { coreSource } from './core-loader.mjs';

export const IMPORT_PATH = fileURLToPath(new URL('../../web/import.js', import.meta.url));

export function importPageHTML() {
  const script = `
var Seen;
var Base = {
  $: function (id) { return document.getElementById(id); },
  toast: function (text, actions, bad) {
    var t = { text: text, bad: !!bad };
    if (actions && actions.length) t.actions = actions.map(function (a) { return a.label; });
    Seen.toasts.push(t);
  },
  busy: function (text) { Seen.busy.push(text || ''); },
  ask: function (title, text, yes, action, alt) {
    Seen.asks.push({ title: title, text: text, yes: yes, alt: alt && alt.label });
    Seen.answer = { yes: action, alt: alt && alt.run };
  }
};
var Editor = (function () {
  "use strict";
  var D, curSt;
  var $ = Base.$;
  var MAX_STUDENTS = 300;
  function on(id, type, fn) { $(id).addEventListener(type, fn); }
  function X() { return Core.byId(D.docs, D.cur) || D.docs[0] || null; }
  function named(d) { return d.students.filter(function (s) { return s.name; }); }
  function save(now) { Seen.saves.push(!!now); }
  function shown() { curSt = ""; Seen.shown++; }
  function removed(text, restore, more, bad) {
    Seen.undo = restore;
    Base.toast(text, [{ label: "ביטול" }].concat(more || []), bad);
  }
  function roomFor() {
    if (!Seen.full) return true;
    Base.toast("no room", null, true);
    return false;
  }
${readFileSync(IMPORT_PATH, 'utf8')}
  return {
    xlsxRows: xlsxRows,
    unzip: unzip,
    reset: function (doc) {
      D = { docs: [Core.doc(doc)], cur: "" };
      D.cur = D.docs[0].id;
      curSt = "someone";
      Seen = { toasts: [], busy: [], asks: [], saves: [], shown: 0, full: false, answer: null };
    },
    doc: function () { return X(); },
    fill: function () { Seen.full = true; },
    undo: function () { Seen.undo(); },
    curSt: function () { return curSt; }
  };
})();`;
  return '<!doctype html><html lang="he" dir="rtl"><head><meta charset="utf-8"></head><body>' +
    '<button type="button" id="lImp">📥 מקובץ אקסל או CSV</button>' +
    '<input type="file" id="lFile" hidden accept=".xlsx,.csv,.txt,.tsv">' +
    '<script>' + coreSource() + '</script><script>' + script + '</script></body></html>';
}
