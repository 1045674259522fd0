// Colour texts from the database reach a style only when the browser reads them as colours: a
// colour list draws the texts in it that are colours and makes no request, and the editor calls
// any list of more than one entry "mehrfarbig".
import assert from 'node:assert/strict'
import { test } from 'node:test'
import {
  assertNoProblems,
  baseUrl,
  editor,
  materialRows,
  navigate,
  openApp,
  settle,
  storeSpool,
  useBrowser,
} from './harness.mjs'

const browser = useBrowser()

const leak = (name) => new URL(`/leak/${name}`, baseUrl).href

// label, colors, color, what the table shows: a dot of that computed colour, or a gradient.
const CASES = [
  ['E2E Farbe Ausbruch', [`red 0%, red 100%), url(${leak('gradient')}), linear-gradient(red`, 'blue'], '#00aa00', 'rgb(0, 0, 255)'],
  ['E2E Farbe url', ['#ff0000', `url(${leak('stop')})`], '#0000ff', 'rgb(255, 0, 0)'],
  ['E2E Farbe var', [`var(--x, red 0%), url(${leak('var')}), linear-gradient(red)`, 'blue'], '#ff0000', 'rgb(0, 0, 255)'],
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

    // The editor calls every list of more than one entry "mehrfarbig".
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    const text = editor(page).locator('.hex-input-compact')
    if (colors.length > 1) {
      assert.equal(await text.inputValue(), 'mehrfarbig', label)
      const style = await text.evaluate((el) => {
        const s = getComputedStyle(el.previousElementSibling)
        return { image: s.backgroundImage, colour: s.backgroundColor }
      })
      if (drawn === 'gradient') assert.match(style.image, /^linear-gradient/, label)
      else assert.deepEqual(style, { image: 'none', colour: drawn }, label)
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

test('a colour list with a text that is no colour keeps its real colours; the editor says "mehrfarbig"', async () => {
  const { page, problems } = browser
  await openApp(page)
  const lists = {
    'E2E Liste drei': [['#ff0000', 'bogus', '#0000ff'], '#00ff00'],
    'E2E Liste zwei': [['#ff0000', 'bogus'], ''],
  }
  for (const [label, [colors, color]] of Object.entries(lists)) await storeSpool(page, { name_en: label, colors, color })
  await navigate(page, 'Material')

  const cell = (label) => materialRows(page).filter({ hasText: label }).locator('.color-cell span').first()
  assert.deepEqual(await gradientStops(cell('E2E Liste drei')), ['rgb(255, 0, 0)', 'rgb(0, 0, 255)'])
  assert.equal(await cell('E2E Liste zwei').evaluate((el) => getComputedStyle(el).backgroundColor), 'rgb(255, 0, 0)')

  for (const [label, [colors]] of Object.entries(lists)) {
    await materialRows(page).filter({ hasText: label }).locator('.label-cell').click()
    await editor(page).getByRole('heading', { name: 'Spule bearbeiten' }).waitFor()
    const text = editor(page).locator('.hex-input-compact')
    assert.equal(await text.inputValue(), 'mehrfarbig', label)
    assert.equal(await text.isDisabled(), true)
    await page.locator('.modal-container #location').fill('Kiste')
    await page.getByRole('button', { name: 'Speichern', exact: true }).click()
    await editor(page).waitFor({ state: 'detached' })
    await settle(page)
    const [stored] = await page.evaluate(
      async (wanted) => (await window.__VELMORA__.invoke('get_spools', {})).filter((s) => s.name_en === wanted),
      label,
    )
    assert.deepEqual([stored.colors, stored.location], [colors, 'Kiste'], label)
  }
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
