// The new-document dialog's columns, for any number of presets: rows of at
// most four, as few as that allows, and no preset alone on a last row
// while another layout of those rows avoids it.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { loadEditorPart } from './editor-loader.mjs';

const { pickColumns } = loadEditorPart('docs', {});

test('presets lay out in even rows of at most four', () => {
  for (let n = 1; n <= 12; n++) {
    const cols = pickColumns(n);
    const rows = Math.ceil(n / cols);
    const last = n - (rows - 1) * cols;
    assert.ok(cols >= 1 && cols <= 4, `${n}: ${cols} columns`);
    assert.equal(rows, Math.ceil(n / 4), `${n}: as few rows as four to a row give`);
    assert.ok(last > 1 || n === 1, `${n}: ${cols} columns leave one alone`);
  }
  assert.deepEqual([6, 7, 8].map(pickColumns), [3, 4, 4]);
});
