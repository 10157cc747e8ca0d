// The pages of kalmeno serve. Every parse, check, picture and count comes
// from the server, which asks the loaded library; this script only builds
// texts from the editors' fields and shows what the library answers.
'use strict';

// ---- small helpers -----------------------------------------------------------

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k === 'text') e.textContent = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else e.setAttribute(k, v === true ? '' : String(v));
  }
  for (const c of children) if (c !== null && c !== undefined) e.append(c);
  return e;
}

let uniqueId = 0;
function nextId(prefix) { uniqueId += 1; return `${prefix}-${uniqueId}`; }

// A labelled control; `control` is an input or a select.
function field(label, control, hint) {
  if (!control.id) control.id = nextId('f');
  const box = el('div', { class: 'field' }, el('label', { for: control.id, text: label }), control);
  if (hint) box.append(el('span', { class: 'hint', text: hint }));
  return box;
}

function numberInput(value, attrs) {
  return el('input', Object.assign({ type: 'text', inputmode: 'decimal', value: String(value), size: 8 }, attrs || {}));
}

function selectOf(options, value, attrs) {
  const s = el('select', attrs || {});
  for (const o of options) {
    const [v, label] = Array.isArray(o) ? o : [o, o];
    const opt = el('option', { value: v, text: label });
    if (v === value) opt.selected = true;
    s.append(opt);
  }
  return s;
}

// A word of a text form: quoted when it holds blanks or separators.
function quoted(s) { return `'${String(s).replace(/'/g, '')}'`; }
function word(s) { return /[\s;()']/.test(String(s)) ? quoted(s) : String(s); }
function num(input) { return input.value.trim() === '' ? '#' : input.value.trim(); }

async function api(path, body, options) {
  const init = { method: body === undefined ? 'GET' : 'POST', headers: {}, credentials: 'same-origin' };
  if (options && options.signal) init.signal = options.signal;
  if (body !== undefined) {
    if (options && options.raw) {
      init.body = body;
      init.headers['Content-Type'] = options.raw;
    } else {
      init.body = JSON.stringify(body);
      init.headers['Content-Type'] = 'application/json';
    }
  }
  const res = await fetch(path, init);
  const type = res.headers.get('Content-Type') || '';
  if (options && options.blob && res.ok) return { ok: true, status: res.status, blob: await res.blob(), type };
  const data = type.startsWith('application/json') ? await res.json() : await res.text();
  return { ok: res.ok, status: res.status, data };
}

function errorText(answer) {
  if (answer && answer.data && answer.data.error) return answer.data.error.message;
  return `the server answered ${answer ? answer.status : 'nothing'}`;
}

function saveBlob(blob, name) {
  const url = URL.createObjectURL(blob);
  const a = el('a', { href: url, download: name });
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

function debounce(fn, ms) {
  let timer = 0;
  return (...args) => { clearTimeout(timer); timer = setTimeout(() => fn(...args), ms); };
}

// ---- data folder ---------------------------------------------------------------

let filesCache = null;
async function dataFiles() {
  if (!filesCache) {
    const answer = await api('/api/files');
    filesCache = answer.ok ? answer.data.files.map((f) => f.path) : [];
  }
  return filesCache;
}

const rasterPattern = /\.(tif|tiff|img|asc|vrt|gpkg|nc|bil|dem|png|jpg|jp2|hdf|grd|sdat|rst|bt|flt)$/i;

async function fileSelect(attrs, pattern) {
  const files = (await dataFiles()).filter((f) => !pattern || pattern.test(f));
  return selectOf([['', '(choose a file)'], ...files], '', attrs);
}

// Value counts of a raster through the server's job: progress shown in
// `progress`, cancellable through the returned controller.
function countValues(raster, field, progress) {
  let cancelled = false;
  let job = null;
  const promise = (async () => {
    const body = { raster };
    // "Value" is the cells' own values, which every raster has; another
    // field must be one of its attribute table.
    if (field && field.toLowerCase() !== 'value') body.field = field;
    const started = await api('/api/counts', body);
    if (!started.ok) throw new Error(errorText(started));
    job = started.data.job;
    for (;;) {
      const state = await api(`/api/jobs/${job}`);
      if (!state.ok) throw new Error(errorText(state));
      if (progress) progress.value = state.data.progress;
      if (state.data.state === 'done') return state.data.result;
      if (state.data.state === 'failed') throw new Error(state.data.error);
      if (state.data.state === 'cancelled') throw new Error('cancelled');
      await new Promise((r) => setTimeout(r, cancelled ? 50 : 150));
    }
  })();
  return {
    promise,
    cancel: () => { cancelled = true; if (job) api(`/api/jobs/${job}/cancel`, {}); },
  };
}

// A "fill from raster" control: a raster (the data folder's, or the one
// `options.raster()` names), a button, a progress bar and a cancel button;
// calls `onCounts(result)` with the raster's value counts.
function fillFromRaster(onCounts, options) {
  const opts = options || {};
  const box = el('div', { class: 'fill' });
  const status = el('span', { class: 'fill-status', role: 'status' });
  const progress = el('progress', { max: 1, value: 0, hidden: true });
  const cancel = el('button', { type: 'button', class: 'fill-cancel', text: 'Cancel', hidden: true });
  const go = el('button', { type: 'button', class: 'fill-go', text: 'Fill from raster' });
  let picker = null;
  if (!opts.raster) {
    (async () => {
      picker = await fileSelect({ class: 'fill-raster' }, rasterPattern);
      box.prepend(field('Raster', picker));
    })();
  }
  let running = null;
  go.addEventListener('click', async () => {
    const raster = opts.raster ? opts.raster() : picker && picker.value;
    if (!raster) { status.textContent = 'Choose a raster first.'; return; }
    status.textContent = 'Counting…';
    status.dataset.state = 'running';
    progress.hidden = false; cancel.hidden = false; go.disabled = true;
    running = countValues(raster, opts.field ? opts.field() : '', progress);
    try {
      const result = await running.promise;
      onCounts(result);
      status.textContent = `${result.entries.length} values from ${raster}`;
      status.dataset.state = 'done';
    } catch (e) {
      status.textContent = `Not filled: ${e.message}`;
      status.dataset.state = 'failed';
    } finally {
      progress.hidden = true; cancel.hidden = true; go.disabled = false; running = null;
    }
  });
  cancel.addEventListener('click', () => { if (running) running.cancel(); });
  box.append(go, cancel, progress, status);
  return box;
}

// ---- remap grids ---------------------------------------------------------------

// Rows of a remap: from, to, new value (NODATA allowed), and a NoData row.
function remapGrid(onChange) {
  const body = el('tbody');
  const noData = el('input', { type: 'text', class: 'remap-nodata', size: 8, 'aria-label': 'New value of NoData cells' });
  noData.addEventListener('input', onChange);
  const table = el('table', { class: 'grid remap-grid' },
    el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: 'From' }), el('th', { scope: 'col', text: 'To' }),
      el('th', { scope: 'col', text: 'New value' }), el('th', { scope: 'col', text: '' }))),
    body,
    el('tfoot', {}, el('tr', {}, el('th', { scope: 'row', colspan: 2, text: 'NoData' }), el('td', {}, noData), el('td', {}))));
  function addRow(from, to, value) {
    const cells = [from, to, value].map((v, i) => {
      const input = el('input', { type: 'text', size: 8, value: v === undefined ? '' : String(v),
        'aria-label': ['From', 'To', 'New value'][i], class: ['remap-from', 'remap-to', 'remap-new'][i] });
      input.addEventListener('input', onChange);
      return input;
    });
    const remove = el('button', { type: 'button', class: 'remove', text: 'Remove', 'aria-label': 'Remove this row' });
    const tr = el('tr', {}, ...cells.map((c) => el('td', {}, c)), el('td', {}, remove));
    remove.addEventListener('click', () => { tr.remove(); onChange(); });
    body.append(tr);
  }
  const add = el('button', { type: 'button', class: 'add-row', text: 'Add row' });
  add.addEventListener('click', () => { addRow('', '', ''); onChange(); body.lastChild.querySelector('input').focus(); });
  const fill = fillFromRaster((result) => {
    body.replaceChildren();
    for (const e of result.entries) {
      if (e.lower !== undefined) addRow(e.lower, e.upper, e.lower);
      else addRow(e.value, '', e.value);
    }
    onChange();
  });
  const box = el('div', { class: 'remap' }, el('div', { class: 'scroll' }, table), el('div', { class: 'buttons' }, add), fill);
  box.text = () => {
    const records = [];
    for (const tr of body.children) {
      const [from, to, value] = [...tr.querySelectorAll('input')].map((i) => i.value.trim());
      if (from === '' || value === '') continue;
      records.push(to === '' ? `${word(from)} ${value}` : `${from} ${to} ${value}`);
    }
    if (noData.value.trim() !== '') records.push(`NODATA ${noData.value.trim()}`);
    return records.join(';');
  };
  box.addRow = addRow;
  return box;
}

// The remap of one raster of a weighted overlay table: a value and an
// output on the evaluation scale (or Restricted, or NODATA) each.
function overlayGrid(scale, onChange) {
  const body = el('tbody');
  const outputs = () => {
    const s = scale();
    const list = [];
    if (s.inc > 0 && s.max >= s.min && (s.max - s.min) / s.inc <= 1000)
      for (let v = s.min; v <= s.max + 1e-9; v += s.inc) list.push(String(Math.round(v * 1e6) / 1e6));
    return [...list, 'Restricted', 'NODATA'];
  };
  const noData = selectOf(outputs(), 'NODATA', { class: 'overlay-nodata', 'aria-label': 'Output of NoData cells' });
  noData.addEventListener('change', onChange);
  const table = el('table', { class: 'grid overlay-grid' },
    el('thead', {}, el('tr', {}, el('th', { scope: 'col', text: 'Value' }), el('th', { scope: 'col', text: 'Output' }),
      el('th', { scope: 'col', text: '' }))),
    body,
    el('tfoot', {}, el('tr', {}, el('th', { scope: 'row', text: 'NoData' }), el('td', {}, noData), el('td', {}))));
  function addRow(value, output) {
    const v = el('input', { type: 'text', size: 10, value: String(value), class: 'overlay-value', 'aria-label': 'Value' });
    const o = selectOf(outputs(), String(output), { class: 'overlay-output', 'aria-label': `Output of ${value}` });
    v.addEventListener('input', onChange);
    o.addEventListener('change', onChange);
    const remove = el('button', { type: 'button', class: 'remove', text: 'Remove', 'aria-label': 'Remove this row' });
    const tr = el('tr', {}, el('td', {}, v), el('td', {}, o), el('td', {}, remove));
    remove.addEventListener('click', () => { tr.remove(); onChange(); });
    body.append(tr);
  }
  const box = el('div', { class: 'overlay-remap' }, el('div', { class: 'scroll' }, table));
  // Values spread evenly over the scale, lowest value on its minimum.
  box.fill = (result) => {
    body.replaceChildren();
    const s = scale();
    const n = result.entries.length;
    result.entries.forEach((e, i) => {
      const steps = n > 1 ? Math.round((i * (s.max - s.min)) / (n - 1) / s.inc) : 0;
      const out = Math.round((s.min + steps * s.inc) * 1e6) / 1e6;
      addRow(e.lower !== undefined ? e.lower : e.value, out);
    });
    onChange();
  };
  box.rescale = () => {
    const list = outputs();
    for (const sel of [...body.querySelectorAll('select'), noData]) {
      const keep = sel.value;
      sel.replaceChildren(...list.map((v) => el('option', { value: v, text: v })));
      sel.value = list.includes(keep) ? keep : 'NODATA';
    }
  };
  box.text = () => {
    const entries = [];
    for (const tr of body.children) {
      const v = tr.querySelector('input').value.trim();
      if (v === '') continue;
      entries.push(`${word(v)} ${tr.querySelector('select').value}`);
    }
    return `(${entries.join('; ')};NODATA ${noData.value})`;
  };
  return box;
}

// ---- structured editors, by data type -----------------------------------------

// Each maker gets `changed(text)` to call with the text its fields make and
// answers the element to show.
const editors = {};

function keywordEditor(keywords, paramsOf, changed, initial) {
  const kw = selectOf(keywords, initial, { class: 'keyword' });
  const params = el('div', { class: 'params' });
  let inputs = [];
  const emit = () => {
    const parts = [kw.value];
    for (const i of inputs) parts.push(i.dataset.kind === 'file' ? word(i.value) : num(i));
    while (parts.length > 1 && parts[parts.length - 1] === '#') parts.pop();
    changed(parts.join(' '));
  };
  const rebuild = async () => {
    params.replaceChildren();
    inputs = [];
    for (const p of paramsOf(kw.value)) {
      let input;
      if (p.file) {
        input = await fileSelect({ class: `param param-${p.name}` });
        input.dataset.kind = 'file';
        input.addEventListener('change', emit);
      } else {
        input = numberInput(p.value, { class: `param param-${p.name}` });
        input.addEventListener('input', emit);
      }
      inputs.push(input);
      params.append(field(p.label, input));
    }
    emit();
  };
  kw.addEventListener('change', rebuild);
  rebuild();
  return el('div', { class: 'keyword-editor' }, field('Kind', kw), params);
}

editors.GPKaNeighborhood = (changed) => {
  const shapes = {
    RECTANGLE: [['width', 'Width', 3], ['height', 'Height', 3]],
    CIRCLE: [['radius', 'Radius', 3]],
    ANNULUS: [['inner', 'Inner radius', 1], ['outer', 'Outer radius', 3]],
    WEDGE: [['radius', 'Radius', 3], ['start', 'Start angle', 0], ['end', 'End angle', 90]],
    IRREGULAR: 'kernel', WEIGHT: 'kernel', LOWPASS: [], HIGHPASS: [],
  };
  const shape = selectOf(Object.keys(shapes), 'RECTANGLE', { id: 'neighborhood-shape' });
  const units = selectOf([['CELL', 'cells'], ['MAP', 'map units']], 'CELL', { id: 'neighborhood-units' });
  const params = el('div', { class: 'params' });
  let inputs = [];
  let kernel = null;
  const emit = () => {
    const s = shape.value;
    if (shapes[s] === 'kernel') {
      const rows = kernel.value.trim().split(/\n+/).map((r) => r.trim()).filter((r) => r !== '');
      const cols = rows.length ? rows[0].split(/\s+/).length : 0;
      changed(`${s} ${rows.length} ${cols} ${rows.join(';')}`);
    } else if (shapes[s].length === 0) {
      changed(s);
    } else {
      changed([s, ...inputs.map(num), units.value].join(' '));
    }
  };
  const rebuild = () => {
    params.replaceChildren();
    inputs = [];
    const s = shapes[shape.value];
    units.disabled = s === 'kernel' || s.length === 0;
    if (s === 'kernel') {
      kernel = el('textarea', { id: 'neighborhood-kernel', rows: 3, cols: 20, spellcheck: 'false' });
      kernel.value = shape.value === 'WEIGHT' ? '1 2 1\n2 4 2\n1 2 1' : '1 1 1\n1 0 1\n1 1 1';
      kernel.addEventListener('input', emit);
      params.append(field('Kernel (one row a line)', kernel));
    } else {
      for (const [name, label, value] of s) {
        const input = numberInput(value, { id: `neighborhood-${name}` });
        input.addEventListener('input', emit);
        inputs.push(input);
        params.append(field(label, input));
      }
    }
    emit();
  };
  shape.addEventListener('change', rebuild);
  units.addEventListener('change', emit);
  rebuild();
  return el('div', {}, field('Shape', shape), params, field('Units', units));
};

editors.GPKaFuzzyFunction = (changed) => keywordEditor(
  ['GAUSSIAN', 'SMALL', 'LARGE', 'NEAR', 'MSSMALL', 'MSLARGE', 'LINEAR'],
  (k) => {
    if (k === 'MSSMALL' || k === 'MSLARGE') return [{ name: 'a', label: 'Mean multiple', value: 1 }, { name: 'b', label: 'Deviation multiple', value: 1 }];
    if (k === 'LINEAR') return [{ name: 'a', label: 'Minimum', value: 0 }, { name: 'b', label: 'Maximum', value: 10 }];
    return [{ name: 'a', label: 'Midpoint', value: 10 }, { name: 'b', label: 'Spread', value: k === 'GAUSSIAN' || k === 'NEAR' ? 0.1 : 5 }];
  }, changed, 'MSSMALL');

editors.GPKaSemiVariogram = (changed) => keywordEditor(
  ['SPHERICAL', 'CIRCULAR', 'EXPONENTIAL', 'GAUSSIAN', 'LINEAR', 'LINEARDRIFT', 'QUADRATICDRIFT'],
  () => [{ name: 'lag', label: 'Lag', value: 12 }, { name: 'range', label: 'Major range', value: 100 },
    { name: 'sill', label: 'Partial sill', value: 50 }, { name: 'nugget', label: 'Nugget', value: 0 }],
  changed, 'SPHERICAL');

editors.GPKaRadius = (changed) => keywordEditor(['VARIABLE', 'FIXED'], (k) => (k === 'FIXED'
  ? [{ name: 'distance', label: 'Distance', value: 500 }, { name: 'count', label: 'Minimum count', value: 0 }]
  : [{ name: 'count', label: 'Count', value: 12 }, { name: 'distance', label: 'Maximum distance', value: 0 }]), changed, 'VARIABLE');

editors.GPKaHorizontalFactor = (changed) => keywordEditor(['BINARY', 'FORWARD', 'LINEAR', 'INVERSE_LINEAR', 'TABLE'], (k) => {
  if (k === 'TABLE') return [{ name: 'table', label: 'Table file', file: true }];
  if (k === 'FORWARD') return [{ name: 'zero', label: 'Zero factor', value: 0.5 }, { name: 'side', label: 'Side value', value: 1 }];
  if (k === 'BINARY') return [{ name: 'zero', label: 'Zero factor', value: 1 }, { name: 'cut', label: 'Cut angle', value: 45 }];
  return [{ name: 'zero', label: 'Zero factor', value: k === 'LINEAR' ? 0.5 : 2 }, { name: 'cut', label: 'Cut angle', value: k === 'LINEAR' ? 181 : 180 },
    { name: 'slope', label: 'Slope', value: 0.01 }];
}, changed, 'BINARY');

editors.GPKaVerticalFactor = (changed) => keywordEditor(
  ['BINARY', 'LINEAR', 'SYMMETRIC_LINEAR', 'INVERSE_LINEAR', 'SYMMETRIC_INVERSE_LINEAR', 'COS', 'SEC', 'COS_SEC', 'SEC_COS', 'TABLE'], (k) => {
    if (k === 'TABLE') return [{ name: 'table', label: 'Table file', file: true }];
    const cuts = [{ name: 'low', label: 'Low cut angle', value: k === 'BINARY' ? -30 : k.includes('INVERSE') ? -45 : -90 },
      { name: 'high', label: 'High cut angle', value: k === 'BINARY' ? 30 : k.includes('INVERSE') ? 45 : 90 }];
    if (k === 'COS' || k === 'SEC') return [...cuts, { name: 'power', label: 'Power', value: 1 }];
    if (k === 'COS_SEC' || k === 'SEC_COS') return [...cuts, { name: 'p1', label: 'First power', value: 1 }, { name: 'p2', label: 'Second power', value: 1 }];
    const zero = [{ name: 'zero', label: 'Zero factor', value: 1 }];
    return k === 'BINARY' ? [...zero, ...cuts] : [...zero, ...cuts, { name: 'slope', label: 'Slope', value: 0.01 }];
  }, changed, 'BINARY');

editors.GPKaTimeConfiguration = (changed) => keywordEditor(['SOLSTICEDAYS', 'WITHINDAY', 'MULTIDAY', 'WHOLEYEAR'], (k) => {
  if (k === 'WITHINDAY') return [{ name: 'day', label: 'Day of the year', value: 172 }, { name: 'start', label: 'Start hour', value: 6 }, { name: 'end', label: 'End hour', value: 18 }];
  if (k === 'MULTIDAY') return [{ name: 'year', label: 'Year', value: 2026 }, { name: 'start', label: 'First day', value: 5 }, { name: 'end', label: 'Last day', value: 160 }];
  if (k === 'WHOLEYEAR') return [{ name: 'year', label: 'Year', value: 2026 }];
  return [];
}, changed, 'SOLSTICEDAYS');

editors.GPEvaluationScale = (changed) => {
  const inputs = [numberInput(1, { id: 'scale-min' }), numberInput(9, { id: 'scale-max' }), numberInput(1, { id: 'scale-inc' })];
  const emit = () => changed(inputs.map(num).join(' '));
  inputs.forEach((i) => i.addEventListener('input', emit));
  emit();
  return el('div', { class: 'params' }, field('Minimum', inputs[0]), field('Maximum', inputs[1]), field('Increment', inputs[2]));
};

editors.GPKaCellSize = (changed) => {
  const kind = selectOf([['MAXOF', 'largest of the inputs'], ['MINOF', 'smallest of the inputs'], ['SIZE', 'a size'], ['RASTER', 'as a raster']], 'MAXOF', { id: 'cellsize-kind' });
  const params = el('div', { class: 'params' });
  let inputs = [];
  const emit = () => {
    if (kind.value === 'SIZE') changed(inputs.map((i) => i.value.trim()).filter((v) => v !== '').join(' '));
    else if (kind.value === 'RASTER') changed(inputs[0] ? word(inputs[0].value) : '');
    else changed(kind.value);
  };
  const rebuild = async () => {
    params.replaceChildren();
    inputs = [];
    if (kind.value === 'SIZE') {
      inputs = [numberInput(30, { id: 'cellsize-width' }), numberInput('', { id: 'cellsize-height' })];
      inputs.forEach((i) => i.addEventListener('input', emit));
      params.append(field('Width', inputs[0]), field('Height', inputs[1], 'left empty: the width'));
    } else if (kind.value === 'RASTER') {
      const s = await fileSelect({ id: 'cellsize-raster' }, rasterPattern);
      s.addEventListener('change', emit);
      inputs = [s];
      params.append(field('Raster', s));
    }
    emit();
  };
  kind.addEventListener('change', rebuild);
  rebuild();
  return el('div', {}, field('Cell size', kind), params);
};

for (const name of ['GPKaRemap', 'GPKaNumberRemap', 'GPKaStringRemap']) {
  editors[name] = (changed) => {
    const grid = remapGrid(() => changed(grid.text()));
    grid.addRow('', '', '');
    changed(grid.text());
    return grid;
  };
}

editors.GPKaWeightedOverlayTable = (changed) => {
  const scaleInputs = [numberInput(1, { id: 'overlay-scale-min' }), numberInput(9, { id: 'overlay-scale-max' }), numberInput(1, { id: 'overlay-scale-inc' })];
  const scale = () => {
    const [min, max, inc] = scaleInputs.map((i) => Number(i.value));
    return { min, max, inc };
  };
  const rows = el('div', { class: 'overlay-rows' });
  const rest = el('p', { id: 'influence-rest', class: 'rest', role: 'status', 'aria-live': 'polite' });
  const records = [];
  const total = () => records.reduce((sum, r) => sum + (Number(r.influence.value) || 0), 0);
  const emit = () => {
    const t = total();
    rest.textContent = `Influences total ${t}%; ${100 - t}% left`;
    rest.dataset.total = String(t);
    rest.classList.toggle('off', t !== 100);
    const parts = records.map((r) => `${quoted(r.raster.value)} ${r.influence.value.trim() || 0} ${quoted(r.field.value.trim() || 'Value')} ${r.grid.text()}`);
    changed(records.length ? `(${parts.join('; ')});${scaleInputs.map(num).join(' ')}` : '');
  };
  const addRecord = async () => {
    const index = records.length;
    const raster = await fileSelect({ class: 'overlay-raster', 'aria-label': `Raster of row ${index + 1}` }, rasterPattern);
    const fieldInput = el('input', { type: 'text', value: 'Value', size: 10, class: 'overlay-field' });
    const influence = numberInput(Math.max(0, 100 - total()), { class: 'overlay-influence' });
    const grid = overlayGrid(scale, emit);
    const fill = fillFromRaster((result) => grid.fill(result),
      { field: () => fieldInput.value.trim(), raster: () => raster.value });
    const remove = el('button', { type: 'button', class: 'remove', text: 'Remove raster' });
    const box = el('fieldset', { class: 'overlay-record' }, el('legend', { text: `Raster ${index + 1}` }),
      el('div', { class: 'params' }, field('Raster', raster), field('Field', fieldInput), field('Influence %', influence)),
      grid, fill, remove);
    const record = { raster, field: fieldInput, influence, grid, box };
    raster.addEventListener('change', emit);
    fieldInput.addEventListener('input', emit);
    influence.addEventListener('input', emit);
    remove.addEventListener('click', () => { records.splice(records.indexOf(record), 1); box.remove(); emit(); });
    records.push(record);
    rows.append(box);
    emit();
  };
  scaleInputs.forEach((i) => i.addEventListener('input', () => { records.forEach((r) => r.grid.rescale()); emit(); }));
  const add = el('button', { type: 'button', id: 'overlay-add', text: 'Add raster' });
  add.addEventListener('click', addRecord);
  emit();
  return el('div', {}, el('div', { class: 'params' }, field('Scale from', scaleInputs[0]), field('to', scaleInputs[1]), field('by', scaleInputs[2])),
    rows, el('div', { class: 'buttons' }, add), rest);
};

// ---- the value editor ----------------------------------------------------------

const state = { types: [], type: null, picture: false, check: 0, pictureUrl: null, lastText: null };
const $ = (id) => document.getElementById(id);

function showMessages(answer) {
  const list = $('value-messages');
  list.replaceChildren();
  for (const m of answer.messages || []) {
    list.append(el('li', { class: `message ${m.kind}`, 'data-code': m.code,
      text: `${m.kind} ${m.code}${m.description ? `: ${m.description}` : ''}` }));
  }
  for (const r of answer.reasons || []) list.append(el('li', { class: 'reason', text: r }));
  if (answer.refused) list.append(el('li', { class: 'reason', text: answer.refused }));
  const findings = $('value-findings');
  findings.replaceChildren(...(answer.findings || []).map((f) => el('li', { text: f })));
}

async function drawPicture(text) {
  const box = $('picture-box');
  if (!state.picture) { box.hidden = true; return; }
  const type = state.type;
  const answer = await api('/api/picture', { type, text }, { blob: true });
  if (text !== $('value-text').value || type !== state.type) return;  // a newer value is on its way
  if (!answer.ok) { $('picture-caption').textContent = 'No picture for this value.'; return; }
  if (state.pictureUrl) URL.revokeObjectURL(state.pictureUrl);
  state.pictureUrl = URL.createObjectURL(answer.blob);
  const img = $('value-picture');
  img.src = state.pictureUrl;
  img.dataset.text = text;
  $('picture-caption').textContent = text;
  box.hidden = false;
}

async function check() {
  const text = $('value-text').value;
  const serial = ++state.check;
  const status = $('value-status');
  status.dataset.state = 'checking';
  status.textContent = 'Checking…';
  let answer;
  try {
    answer = await api('/api/value', { type: state.type, text, validate: true });
  } catch (e) {
    answer = { ok: false, status: 0, data: { error: { message: e.message } } };
  }
  if (serial !== state.check) return;  // a newer check has started
  if (!answer.ok) {
    status.dataset.state = 'refused';
    status.textContent = `Refused: ${errorText(answer)}`;
    $('value-messages').replaceChildren();
    return;
  }
  const a = answer.data;
  state.lastText = text;
  const first = (a.messages || []).find((m) => m.kind === 'error') || (a.messages || [])[0];
  status.dataset.state = a.accepted ? 'accepted' : 'rejected';
  status.dataset.code = first ? first.code : 0;
  status.textContent = a.accepted
    ? `Accepted${first && first.description ? ` (${first.kind} ${first.code}: ${first.description})` : ''}`
    : `Not accepted: ${first ? `${first.kind} ${first.code}: ${first.description}` : (a.findings || [])[0] || 'the check failed'}`;
  showMessages(a);
  $('value-written').textContent = a.text;
  $('value-xml').textContent = a.xml || '';
  // A picture shows an accepted value only.
  if (a.accepted) drawPicture(text);
  else $('picture-box').hidden = true;
}

const checkSoon = debounce(check, 150);

async function download(form) {
  const answer = await api('/api/value/download', { type: state.type, text: $('value-text').value, form }, { blob: true });
  if (!answer.ok) { $('value-status').textContent = `Not downloaded: ${errorText(answer)}`; return; }
  saveBlob(answer.blob, `${state.type}.${form === 'xml' ? 'xml' : 'bin'}`);
}

async function upload(file) {
  const bytes = new Uint8Array(await file.arrayBuffer());
  const head = new TextDecoder().decode(bytes.slice(0, 64)).trimStart();
  const body = { type: state.type };
  if (head.startsWith('<')) body.xml = new TextDecoder().decode(bytes);
  else {
    let s = '';
    for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
    body.stream = btoa(s);
  }
  const answer = await api('/api/value', body);
  if (!answer.ok) { $('value-status').textContent = `Not read: ${errorText(answer)}`; return; }
  $('value-text').value = answer.data.text;
  check();
}

async function chooseType(name) {
  state.type = name;
  // Nothing said of the last type's value stays on the page, and a check
  // still on its way for it is dropped when it comes.
  state.check += 1;
  $('value-text').value = '';
  $('value-status').dataset.state = 'empty';
  $('value-status').textContent = '';
  $('value-written').textContent = '';
  $('value-xml').textContent = '';
  $('value-messages').replaceChildren();
  $('value-findings').replaceChildren();
  const info = state.types.find((t) => t.name === name);
  state.picture = Boolean(info && info.picture);
  $('picture-box').hidden = true;
  const d = await api(`/api/describe?type=${encodeURIComponent(name)}`);
  if (d.ok) {
    $('type-summary').textContent = d.data.summary || d.data.description || '';
    $('type-grammar').textContent = (d.data.grammar || []).join('\n');
  }
  const holder = $('structured');
  holder.replaceChildren();
  const text = $('value-text');
  if (editors[name]) {
    holder.append(editors[name]((t) => { text.value = t; checkSoon(); }));
  } else {
    text.value = d.ok && d.data.example ? d.data.example : '';
    check();
  }
}

async function startEditor() {
  const answer = await api('/api/types');
  if (!answer.ok) { $('value-status').textContent = errorText(answer); return; }
  state.types = answer.data;
  const picker = $('type-picker');
  picker.replaceChildren(...state.types.map((t) => el('option', { value: t.name, text: `${t.displayName} (${t.name})` })));
  picker.addEventListener('change', () => { location.hash = `#/edit/${picker.value}`; });
  $('value-text').addEventListener('input', checkSoon);
  $('copy-text').addEventListener('click', async () => {
    const t = $('value-written').textContent;
    try { await navigator.clipboard.writeText(t); $('value-status').textContent = 'Copied.'; } catch (e) {
      const area = $('value-text'); area.value = t; area.select();
    }
  });
  $('download-xml').addEventListener('click', () => download('xml'));
  $('download-stream').addEventListener('click', () => download('stream'));
  $('upload-value').addEventListener('change', (e) => { if (e.target.files[0]) upload(e.target.files[0]); });
}

// ---- the import page ------------------------------------------------------------

// The graph's SVG comes from the server's Graphviz; it is parsed, not
// pasted, and anything active is taken out before it is shown.
function graphElement(svgText) {
  const doc = new DOMParser().parseFromString(svgText, 'image/svg+xml');
  const svg = doc.documentElement;
  if (!svg || svg.nodeName !== 'svg') return el('p', { text: 'The graph cannot be shown.' });
  for (const bad of svg.querySelectorAll('script, foreignObject, a')) bad.replaceWith(...bad.childNodes);
  for (const node of svg.querySelectorAll('*'))
    for (const attr of [...node.attributes]) if (/^on/i.test(attr.name) || /href$/i.test(attr.name)) node.removeAttribute(attr.name);
  svg.setAttribute('role', 'img');
  svg.setAttribute('aria-label', 'Graph of the model');
  return document.importNode(svg, true);
}

let importedModel = null;

async function importDocument(file) {
  const status = $('import-status');
  status.textContent = `Importing ${file.name}…`;
  $('import-result').hidden = true;
  const answer = await api(`/api/import?name=${encodeURIComponent(file.name)}`, await file.arrayBuffer(), { raw: 'application/xml' });
  if (!answer.ok) { status.textContent = `Not imported: ${errorText(answer)}`; return; }
  const a = answer.data;
  importedModel = a;
  const c = a.report && a.report.counts ? a.report.counts : {};
  status.textContent = `Imported ${a.name}.`;
  const summary = $('import-summary');
  summary.textContent = `Model "${a.model.name}": ${a.model.variables} variables, ${a.model.processes} processes; settings ${c.mapped || 0} mapped, ${c.defaulted || 0} defaulted, ${c.dropped || 0} dropped.`;
  summary.dataset.variables = a.model.variables;
  summary.dataset.processes = a.model.processes;
  $('import-graph').replaceChildren(graphElement(a.graph));
  const body = $('import-report').querySelector('tbody');
  body.replaceChildren();
  for (const n of (a.report && a.report.nodes) || []) {
    const settings = {};
    for (const s of n.settings) settings[s.state] = (settings[s.state] || 0) + 1;
    body.append(el('tr', {}, el('td', { text: n.name }), el('td', { text: n.tag }),
      el('td', { text: n.became.map((b) => `${b.kind} ${b.name}`).join(', ') }),
      el('td', { text: Object.entries(settings).map(([k, v]) => `${v} ${k}`).join(', ') })));
  }
  const plan = $('import-plan');
  plan.replaceChildren(...a.plan.steps.map((s) => el('li', {
    text: `${s.process} (${s.tool}): ${s.inputs.map((i) => i.variable || i.parameter).join(', ')} → ${s.outputs.map((o) => o.variable || o.parameter).join(', ')}` })));
  if (a.plan.cycle.length) plan.append(el('li', { class: 'off', text: `Waiting on each other: ${a.plan.cycle.join(', ')}` }));
  $('import-result').hidden = false;
}

// The model runs on the server, as a job: its progress shown, cancellable;
// the outputs land in the folder named, inside the data folder.
async function runModel() {
  const status = $('run-status');
  const progress = $('run-progress');
  const cancel = $('run-cancel');
  const go = $('run-model');
  if (!importedModel) return;
  status.dataset.state = 'running';
  status.textContent = 'Running…';
  $('run-outputs').replaceChildren();
  const started = await api('/api/run', { model: importedModel.modelXml, out: $('run-out').value.trim() });
  if (!started.ok) {
    status.dataset.state = 'failed';
    status.textContent = `Not run: ${errorText(started)}`;
    return;
  }
  const job = started.data.job;
  progress.hidden = false; cancel.hidden = false; go.disabled = true;
  const stop = () => api(`/api/jobs/${job}/cancel`, {});
  cancel.addEventListener('click', stop, { once: true });
  try {
    for (;;) {
      const state = await api(`/api/jobs/${job}`);
      if (!state.ok) throw new Error(errorText(state));
      progress.value = state.data.progress;
      if (state.data.state === 'done') {
        status.dataset.state = 'done';
        status.textContent = `Done: ${state.data.result.steps.length} steps.`;
        $('run-outputs').replaceChildren(...state.data.result.outputs.map((o) => el('li', { text: o })));
        return;
      }
      if (state.data.state !== 'running') {
        status.dataset.state = state.data.state;
        status.textContent = state.data.state === 'cancelled' ? 'Cancelled; nothing was written.' : `Failed: ${state.data.error}`;
        return;
      }
      await new Promise((r) => setTimeout(r, 200));
    }
  } catch (e) {
    status.dataset.state = 'failed';
    status.textContent = `Failed: ${e.message}`;
  } finally {
    progress.hidden = true; cancel.hidden = true; go.disabled = false;
    cancel.removeEventListener('click', stop);
  }
}

function startImport() {
  $('run-model').addEventListener('click', runModel);
  $('import-file').addEventListener('change', (e) => { if (e.target.files[0]) importDocument(e.target.files[0]); });
  $('download-model').addEventListener('click', () => {
    if (importedModel) saveBlob(new Blob([importedModel.modelXml], { type: 'application/xml' }), `${importedModel.model.name || 'model'}.xml`);
  });
}

// ---- navigation -------------------------------------------------------------------

function route() {
  const hash = location.hash || '#/edit';
  const importing = hash.startsWith('#/import');
  $('edit-view').hidden = importing;
  $('import-view').hidden = !importing;
  $('nav-edit').toggleAttribute('aria-current', !importing);
  $('nav-import').toggleAttribute('aria-current', importing);
  if (!importing && state.types.length) {
    const wanted = decodeURIComponent(hash.slice('#/edit/'.length)) || state.types[0].name;
    const known = state.types.find((t) => t.name.toLowerCase() === wanted.toLowerCase());
    const name = known ? known.name : state.types[0].name;
    $('type-picker').value = name;
    if (name !== state.type) chooseType(name);
  }
}

window.addEventListener('hashchange', route);
document.addEventListener('DOMContentLoaded', async () => {
  startImport();
  await startEditor();
  route();
});
