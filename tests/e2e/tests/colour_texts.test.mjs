// Colour texts from the database reach a style only when the browser reads them as colours, and
// one rule holds in table, editor and picker: a list of two or more colours is "mehrfarbig" and
// draws those colours; any other spool is single-coloured, drawn with its colour, which stays
// editable.
import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  baseUrl,
  editor,
  materialRows,
  navigate,
  openApp,
  removeSpools,
  settle,
  storedWithLabel,
  storeSpool,
  useBrowser,
} from './harness.mjs'

const browser = useBrowser()

const leak = (name) => new URL(`/leak/${name}`, baseUrl).href

// label, colors, color, what the table shows: a dot of that computed colour, or a gradient.
const CASES = [
  ['E2E Farbe Ausbruch', [`red 0%, red 100%), url(${leak('gradient')}), linear-gradient(red`, 'blue'], '#00aa00', 'rgb(0, 170, 0)'],
  ['E2E Farbe url', ['#ff0000', `url(${leak('stop')})`], '#0000ff', 'rgb(0, 0, 255)'],
  ['E2E Farbe var', [`var(--x, red 0%), url(${leak('var')}), linear-gradient(red)`, 'blue'], '#ff0000', 'rgb(255, 0, 0)'],
  ['E2E Farbe einzeln', [], `url(${leak('single')})`, 'rgba(0, 0, 0, 0)'],
  ['E2E Farbe echt', ['#ff0000', 'rgb(0, 0, 255)', 'hsl(120 100% 25%)'], '#ff0000', 'gradient'],
]

test('hostile colour texts reach no style and make no request; real colours stay drawn', async () => {
  const { page, problems } = browser
  const requested = []
  page.on('request', (request) => {
    if (request.url().includes('/leak/')) requested.push(request.url())
  })
  await openApp(page)
  for (const [label, colors, color] of CASES) await storeSpool(page, { name_en: label, colors, color })
  await navigate(page, 'Material')

  for (const [label, colors, color, drawn] of CASES) {
    const cell = materialRows(page).filter({ hasText: label }).locator('.color-cell')
    const swatch = await cell.evaluate((el) => {
      const dot = el.querySelector('.color-dot')
      const shape = dot ?? el.querySelector('span')
      const style = getComputedStyle(shape)
      return { dot: Boolean(dot), colour: style.backgroundColor, image: style.backgroundImage }
    })
    if (drawn === 'gradient') {
      assert.equal(swatch.dot, false, label)
      assert.match(swatch.image, /^linear-gradient/, label)
    } else {
      assert.deepEqual(swatch, { dot: true, colour: drawn, image: 'none' }, label)
    }

    // The editor calls the spool "mehrfarbig" where the table draws a gradient.
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    const text = editor(page).locator('.hex-input-compact')
    if (drawn === 'gradient') {
      assert.equal(await text.inputValue(), 'mehrfarbig', label)
      const image = await text.evaluate((el) => getComputedStyle(el.previousElementSibling).backgroundImage)
      assert.match(image, /^linear-gradient/, label)
    } else {
      assert.equal(await text.inputValue(), color, label)
      assert.equal(await editor(page).locator('.color-picker-compact').count(), 1, label)
    }
    await page.keyboard.press('Escape')
    await editor(page).waitFor({ state: 'detached' })
  }
  await settle(page)
  assert.deepEqual(requested, [])
  assertNoProblems(problems)
})

// The computed colour of each stop of a swatch's gradient.
function gradientStops(locator) {
  return locator.evaluate((el) => {
    const image = getComputedStyle(el).backgroundImage
    return [...image.matchAll(/rgba?\([^)]*\)/g)].map((m) => m[0])
  })
}

// label, colors beside the colour #0000ff, and what table, editor and picker draw: the single
// colour (blue, editable) or a gradient through these stops.
const LISTS = [
  ['E2E Liste leer', [], 'single'],
  ['E2E Liste eins', ['#ff0000'], 'single'],
  ['E2E Liste zwei leer', ['', ''], 'single'],
  ['E2E Liste zwei falsch', ['bad', 'worse'], 'single'],
  ['E2E Liste eins falsch', ['#ff0000', 'nonsense'], 'single'],
  ['E2E Liste zwei', ['#ff0000', '#00ff00'], ['rgb(255, 0, 0)', 'rgb(0, 255, 0)']],
  ['E2E Liste drei', ['#ff0000', 'bogus', '#00ff00'], ['rgb(255, 0, 0)', 'rgb(0, 255, 0)']],
]
const BLUE = 'rgb(0, 0, 255)'

// The picker's swatch: its fill, or the computed colours of its gradient's stops.
function pickerSwatch(locator) {
  return locator.evaluate((svg) => {
    const stops = [...svg.querySelectorAll('stop')].map((stop) => getComputedStyle(stop).stopColor)
    return stops.length > 0 ? stops : svg.querySelector('circle').getAttribute('fill')
  })
}

test('one rule for "mehrfarbig" in table, editor and picker: two or more colours, else the colour, editable', async () => {
  const { page, problems } = browser
  await openApp(page)
  for (const [label, colors] of LISTS) await storeSpool(page, { name_en: label, colors, color: '#0000ff' })
  try {
    await oneRule(page)
  } finally {
    await removeSpools(page, LISTS.map(([label]) => label))
  }
  assertNoProblems(problems)
})

async function oneRule(page) {
  await navigate(page, 'Material')

  for (const [label, colors, drawn] of LISTS) {
    const row = materialRows(page).filter({ has: page.getByRole('cell', { name: label, exact: true }) })
    const swatch = row.locator('.color-cell span').first()
    if (drawn === 'single') {
      assert.equal(await swatch.evaluate((el) => el.classList.contains('color-dot') && getComputedStyle(el).backgroundColor), BLUE, label)
    } else {
      assert.deepEqual(await gradientStops(swatch), drawn, label)
    }

    await row.locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    const text = editor(page).locator('.hex-input-compact')
    if (drawn === 'single') {
      assert.equal(await editor(page).locator('.color-picker-compact').inputValue(), '#0000ff', label)
      assert.equal(await text.inputValue(), '#0000ff', label)
      await text.fill('#00aa00')
    } else {
      assert.equal(await text.inputValue(), 'mehrfarbig', label)
      assert.equal(await text.isDisabled(), true, label)
      assert.deepEqual(await gradientStops(text.locator('xpath=preceding-sibling::div')), drawn, label)
      await page.locator('.modal-container #location').fill('Kiste')
    }
    await page.getByRole('button', { name: 'Speichern', exact: true }).click()
    await editor(page).waitFor({ state: 'detached' })
    await settle(page)
    const [stored] = await storedWithLabel(page, label)
    assert.deepEqual([stored.colors, stored.color], [colors, drawn === 'single' ? '#00aa00' : '#0000ff'], label)
  }

  // The picker, with templates of the same lists.
  const templates = LISTS.map(([label, colors], i) => ({
    id: 9000 + i, manufacturer: label, name: 'PLA', color_name_en: '', color_name_de: '', color: '#0000ff',
    color_code: '', colors, material: 'PLA', diameter: 1.75, empty_weight: 200, initial_weight: 1000,
    price: null, is_system: true, deprecated: false,
  }))
  await page.route('**/__velmora/invoke', async (route) => {
    let cmd
    try {
      cmd = JSON.parse(route.request().postData() ?? '').cmd
    } catch {}
    if (cmd !== 'get_custom_templates') return route.continue()
    return route.fulfill({ contentType: 'application/json', body: JSON.stringify({ ok: templates, events: [] }) })
  })
  try {
    await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
    await page.getByRole('button', { name: 'Vorlage auswählen', exact: true }).click()
    await page.locator('.template-item').first().waitFor()
    for (const [label, , drawn] of LISTS) {
      const swatch = page.locator('.template-item', { hasText: `${label} · —` }).locator('.template-swatch')
      assert.deepEqual(await pickerSwatch(swatch), drawn === 'single' ? '#0000ff' : drawn, label)
    }
    await page.keyboard.press('Escape')
    await page.keyboard.press('Escape')
    await editor(page).waitFor({ state: 'detached' })
  } finally {
    await page.unroute('**/__velmora/invoke')
  }
}

test('white chosen in the colour chooser is outlined in the table, as the capital #FFFFFF is', async () => {
  const { page, problems } = browser
  await openApp(page)
  await storeSpool(page, { name_en: 'E2E Weiß gross', color: '#FFFFFF' })
  await navigate(page, 'Material')
  await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
  await page.locator('.modal-container #manufacturer').fill('E2E Weiß')
  await page.locator('.modal-container #label').fill('E2E Weiß gewählt')
  await editor(page).locator('.color-picker-compact').fill('#ffffff')
  assert.equal(await editor(page).locator('.hex-input-compact').inputValue(), '#ffffff')
  await page.getByRole('button', { name: 'Speichern', exact: true }).click()
  await editor(page).waitFor({ state: 'detached' })
  await settle(page)
  assert.equal((await storedWithLabel(page, 'E2E Weiß gewählt'))[0].color, '#ffffff')
  const borders = []
  for (const label of ['E2E Weiß gewählt', 'E2E Weiß gross']) {
    const dot = materialRows(page).filter({ hasText: label }).locator('.color-dot')
    borders.push(await dot.evaluate((el) => {
      const style = getComputedStyle(el)
      return `${style.borderTopWidth} ${style.borderTopStyle} ${style.borderTopColor}`
    }))
  }
  await removeSpools(page, ['E2E Weiß gewählt', 'E2E Weiß gross'])
  assert.deepEqual(borders, ['1px solid rgb(221, 221, 221)', '1px solid rgb(221, 221, 221)'])
  assertNoProblems(problems)
})

test('the colour picker starts on the stored colour as #rrggbb; the stored text stays', async () => {
  const { page, problems } = browser
  const warnings = []
  page.on('console', (message) => {
    if (message.text().includes('does not conform')) warnings.push(message.text())
  })
  await openApp(page)
  const colours = {
    'E2E Picker benannt': ['rebeccapurple', '#663399'],
    'E2E Picker alpha': ['#ff000080', '#ff0000'],
    'E2E Picker rgb': ['rgb(0 128 255)', '#0080ff'],
    'E2E Picker oklch': ['oklch(62.8% 0.2577 29.23)', '#ff0000'],
    'E2E Picker transparent': ['transparent', '#000000'],
  }
  for (const [label, [color]] of Object.entries(colours)) await storeSpool(page, { name_en: label, color })
  await navigate(page, 'Material')
  for (const [label, [color, hex]] of Object.entries(colours)) {
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    assert.equal(await editor(page).locator('.color-picker-compact').inputValue(), hex, label)
    assert.equal(await editor(page).locator('.hex-input-compact').inputValue(), color, label)
    await page.getByRole('button', { name: 'Speichern', exact: true }).click()
    await editor(page).waitFor({ state: 'detached' })
  }
  await settle(page)
  const stored = await page.evaluate(() => window.__VELMORA__.invoke('get_spools', {}))
  for (const [label, [color]] of Object.entries(colours)) {
    assert.equal(stored.find((s) => s.name_en === label).color, color, label)
  }
  assert.deepEqual(warnings, [])
  assertNoProblems(problems)
})
