// Core: Mirvalet's page engine. The data model of the user's work and its
// normalisation, the pages' languages and their fixed words, Hebrew, civil
// and Arabic dates, certificate and report pages, the
// print kit, and the import of rows into students.
//
// One object, built once when the script loads; it keeps no state between
// calls, so the editor and the print kit page may call any member at any
// time. Every normalising member is total: any input gives a valid value,
// never an exception. Pages are HTML text for a right-to-left document;
// `fit` then sets drawn pages that cannot hold their content tighter, in
// the browser that shows them.
//
// Its parts are web/core/*.js, joined into this one closure at build time
// (tools/join.mjs); each names the members it gives by a table at its top.
var Core = (function () {
  'use strict';

  /**
   * Every record below may also hold members this version does not know
   * (written by a newer one): normalisation keeps them, after the known
   * fields, as they are.
   * @typedef {{name: string, role: string, pic?: string, gender?: string}} Sig
   * @typedef {{id: string, name: string}} Subject
   * @typedef {{id: string, name: string, cls: string, gender: string,
   *   grades: Object<string, string>, note: string}} Student
   * @typedef {{id: string, kind: string, name: string, inst: string,
   *   logo: string, title: string, lead: string, body: string,
   *   dateMode: string, dateText: string, place: string, theme: string,
   *   frame: string, font: string, orient: string, seal: boolean,
   *   sigs: Sig[], year: string, scale: string, noteLabel: string,
   *   subjects: Subject[], students: Student[], stamp?: string,
   *   lang?: string, arMonths?: string, digits?: string,
   *   textOnly?: boolean}} Doc
   * @typedef {{docs: Doc[], cur: string}} Store
   * A job's `paper` is the chosen paper profile's shift and scale
   * ({x, y, scale}, see paperShift): the printed pages only move by it.
   * @typedef {{doc?: *, only?: (string|null), now?: (number|string), paper?: *}} Job
   * A print job's pages: `css` is the whole style sheet, `faces` its
   * @font-face rules (fontCSS of the document's font) and `rules` the rest,
   * css being faces + '\n' + rules.
   * `lang` is the language code the pages are written in.
   * @typedef {{title: string, lang: string, css: string, faces: string, rules: string, body: string, pages: number}} Kit
   */

  var PARTS = [modelMembers, facesMembers, datesMembers, langMembers, pagesMembers, fitMembers, rowsMembers, genderMembers];

  // The languages' and the dates' tables come before the model's, whose
  // document fields take them as their options.
/*@core/lang.js@*/
/*@core/dates.js@*/
/*@core/model.js@*/
/*@core/faces.js@*/
/*@core/pages.js@*/
/*@core/fit.js@*/
/*@core/rows.js@*/
/*@core/gender.js@*/

  // Core is the members of every part; no two parts give the same name.
  var api = {};
  PARTS.forEach(function (part) {
    var members = part();
    Object.keys(members).forEach(function (k) {
      if (k in api) throw new Error('Core: two parts give ' + k);
      api[k] = members[k];
    });
  });
  return api;
})();

if (typeof module !== 'undefined' && module.exports) module.exports = Core;
