// A page that holds web/editor/import.js the way the editor does: inside one
// strict-mode function, given small stand-ins for what it uses of the editor
// (the object importEvents takes: currentDoc, named, save, showDoc,
// roomFor, removed, MAX_STUDENTS, MAX_SUBJECTS) and for Base, with the
// real Core, the editor's import controls and import dialog as
// web/editor.html has them, and SheetJS
// already loaded (the program serves it; tests/browser checks that). What
// the import asked of them is recorded in the page's `Seen`; `Editor` gives
// the tests the import's functions and the editor state.
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { fileURLToPath } from 'node:url';
import { coreSource } from './core-loader.mjs';
import { join } from '../../tools/join.mjs';

export const IMPORT_PATH = fileURLToPath(new URL('../../web/editor/import.js', import.meta.url));
const EDITOR_PATH = fileURLToPath(new URL('../../web/editor.html', import.meta.url));
export const SHEETS_PATH = createRequire(import.meta.url).resolve('@e965/xlsx/dist/xlsx.full.min.js');

/** The editor page's markup from the element with `id` to its closing tag (balanced divs). */
function editorPart(id) {
  const html = readFileSync(EDITOR_PATH, 'utf8');
  const at = html.indexOf(`<div id="${id}"`);
  let depth = 0;
  const re = /<\/?div\b/g;
  re.lastIndex = at;
  for (let m; (m = re.exec(html));) {
    depth += m[0] === '<div' ? 1 : -1;
    if (!depth) return html.slice(at, html.indexOf('>', m.index) + 1);
  }
  throw new Error('no ' + id + ' in web/editor.html');
}

/**
 * The page; `addFields`, entries appended to Core.FIELDS before the import
 * is loaded, as a newer table would hold them.
 */
export function importPageHTML({ sheets = true, addFields = [] } = {}) {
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
  ask: function (title, text, yes, action, alt, meant) {
    Seen.asks.push({ title: title, text: text, yes: yes, alt: alt && alt.label, meant: meant || "" });
    Seen.answer = { yes: action, alt: alt && alt.run };
  },
  open: function (id) { document.getElementById(id).hidden = false; Seen.opened.push(id); },
  close: function (id) { document.getElementById(id).hidden = true; }
};
document.addEventListener("click", function (e) {
  var c = e.target.closest("[data-close]");
  if (c) Base.close(c.getAttribute("data-close"));
});
var Editor = (function () {
  "use strict";
  var store, shownStudent;
  var editor = {
    MAX_STUDENTS: Core.DOC_FIELDS.filter(function (f) { return f.key === "students"; })[0].max,
    MAX_SUBJECTS: Core.DOC_FIELDS.filter(function (f) { return f.key === "subjects"; })[0].max,
    currentDoc: function () { return Core.byId(store.docs, store.cur) || store.docs[0] || null; },
    named: function (d) { return d.students.filter(function (s) { return s.name; }); },
    save: function (now) { Seen.saves.push(!!now); },
    showDoc: function () { shownStudent = ""; Seen.shown++; },
    removed: function (text, restore, more, bad) {
      Seen.undo = restore;
      Base.toast(text, [{ label: "ביטול" }].concat(more || []), bad);
    },
    roomFor: function () {
      if (!Seen.full) return true;
      Base.toast("no room", null, true);
      return false;
    }
  };
${join(IMPORT_PATH)}
  importEvents(editor).forEach(function (row) {
    document.getElementById(row[0]).addEventListener(row[1], row[2]);
  });
  return {
    fileSheets: fileSheets,
    reset: function (doc) {
      store = { docs: [Core.doc(doc)], cur: "" };
      store.cur = store.docs[0].id;
      shownStudent = "someone";
      Seen = { toasts: [], busy: [], asks: [], saves: [], opened: [], shown: 0, full: false, answer: null, undo: null };
      Base.close("imDlg");
    },
    doc: function () { return editor.currentDoc(); },
    fill: function () { Seen.full = true; },
    undo: function () { Seen.undo(); },
    shownStudent: function () { return shownStudent; }
  };
})();`;
  return '<!doctype html><html lang="he" dir="rtl"><head><meta charset="utf-8"></head><body>' +
    '<button type="button" id="lImp">📥 מקובץ אקסל או CSV</button>' +
    '<input type="file" id="lFile" hidden accept=".xlsx,.xls,.ods,.csv,.tsv,.txt">' + editorPart('imDlg') +
    (sheets ? '<script>' + readFileSync(SHEETS_PATH, 'utf8').replace(/<\/script/gi, '<\\/script') + '</script>' : '') +
    '<script>' + coreSource() + '</script>' +
    (addFields.length ? '<script>Core.FIELDS.push.apply(Core.FIELDS, ' + JSON.stringify(addFields) + ');</script>' : '') +
    '<script>' + script + '</script></body></html>';
}
