import assert from 'node:assert/strict'
import { test } from 'node:test'
import { assertNoProblems, navigate, openApp, settle, useBrowser } from './harness.mjs'

const browser = useBrowser()

const MAKER = 'E2E Layout Hersteller mit einem langen Namen'

// Spools whose cells hold the widest content: long labels (one without any break), German names
// under the material and the colour, two-digit stock counts on both sides.
const SPOOLS = [
  { name_en: 'E2E-Layout-Spulenlabel-ohne-jede-Lücke-und-ziemlich-lang', name_de: 'Deutscher Name' },
  { name_en: 'E2E Layout kurz', in_stock_spools: 12, in_stock_refills: 34 },
  { name_en: 'E2E Layout Mehrfarbig', colors: ['#ff0000', '#00ff00', '#0000ff'], in_stock_spools: 0, in_stock_refills: 0 },
].map((fields) => ({
  manufacturer: MAKER,
  type: 'PETG-CF',
  color: '#FFFFFF',
  color_name_en: 'Ocean Blue Metallic',
  color_name_de: 'Ozeanblau Metallic',
  colors: [],
  diameter: 1.75,
  weight_total: 1000,
  weight_empty: 250,
  weight_remaining: 812.5,
  location: 'Regal Nummer 12 oben links',
  in_stock_spools: 1,
  in_stock_refills: 1,
  purchase_date: '2025-01-31',
  ...fields,
}))

// Cells of the table whose content (text or elements) reaches beyond their own border box.
function overflowingCells(page) {
  return page.evaluate(() => {
    const outside = (box, cell) => box.width > 0 && (box.left < cell.left - 0.5 || box.right > cell.right + 0.5)
    const found = []
    for (const td of document.querySelectorAll('.spool-table tr:not(.table-spacer) > :is(td, th)')) {
      const cell = td.getBoundingClientRect()
      const range = document.createRange()
      range.selectNodeContents(td)
      const boxes = [...range.getClientRects(), ...[...td.querySelectorAll('*')].map((el) => el.getBoundingClientRect())]
      if (boxes.some((box) => outside(box, cell))) found.push(td.textContent.trim() || td.innerHTML.slice(0, 60))
    }
    return found
  })
}

test('at 1024 px no cell covers its neighbour and the table scrolls sideways; wide, it fits', async () => {
  const { page, problems } = browser
  const ids = []
  try {
    await openApp(page)
    for (const spool of SPOOLS) {
      ids.push((await page.evaluate((s) => window.__VELMORA__.invoke('save_spool', { spool: s }), spool)).id)
    }
    for (const [width, scrolls] of [[1024, true], [1440, false]]) {
      await page.setViewportSize({ width, height: 700 })
      await navigate(page, 'Übersicht')
      await navigate(page, 'Material')
      await page.locator('.spool-row', { hasText: 'E2E Layout kurz' }).waitFor()
      assert.deepEqual(await overflowingCells(page), [], `at ${width} px`)

      const container = page.locator('.table-container')
      const sideways = await container.evaluate((el) => {
        el.scrollLeft = 200
        const moved = el.scrollLeft
        el.scrollLeft = 0
        return { wider: el.scrollWidth > el.clientWidth, moved }
      })
      assert.deepEqual(sideways, scrolls ? { wider: true, moved: 200 } : { wider: false, moved: 0 }, `at ${width} px`)
    }
    assertNoProblems(problems)
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 })
    await page.evaluate(async (list) => {
      for (const id of list) await window.__VELMORA__.invoke('delete_spool', { id })
    }, ids)
    await settle(page)
  }
})

test('a very long stored text keeps its row at a readable height and shows whole on hover', async () => {
  const { page, problems } = browser
  const words = 'Dunkelgrün '.repeat(1820).trim()
  const unbroken = 'X'.repeat(20_000)
  await openApp(page)
  const ids = []
  for (const [label, fields] of [
    ['E2E Lang Wörter', { color_name_en: words }],
    ['E2E Lang ohne Lücke', { color_name_de: unbroken, location: unbroken, manufacturer: unbroken }],
  ]) {
    const spool = { ...SPOOLS[1], name_en: label, ...fields }
    ids.push((await page.evaluate((s) => window.__VELMORA__.invoke('save_spool', { spool: s }), spool)).id)
  }
  try {
    await navigate(page, 'Material')
    for (const [label, text] of [['E2E Lang Wörter', words], ['E2E Lang ohne Lücke', unbroken]]) {
      const row = page.locator('.spool-row', { hasText: label })
      const height = await row.evaluate((el) => el.getBoundingClientRect().height)
      assert.ok(height < 100, `${label}: row ${height}px high`)
      const titles = await row.locator('[title]').evaluateAll((els) => els.map((el) => el.title))
      assert.ok(titles.includes(text), `${label}: the whole text on hover`)
    }
    assert.deepEqual(await overflowingCells(page), [])
    assertNoProblems(problems)
  } finally {
    await page.evaluate(async (list) => {
      for (const id of list) await window.__VELMORA__.invoke('delete_spool', { id })
    }, ids)
    await settle(page)
  }
})

test('a long material wraps the "Auto: …" hint inside its card; the editor does not scroll sideways', async () => {
  const { page, problems } = browser
  try {
    await page.setViewportSize({ width: 1024, height: 700 })
    await openApp(page)
    await navigate(page, 'Material')
    // One word without a break in it, and the same material written with hyphens and with blanks.
    for (const material of [
      'PolyethylenterephthalatglykolCopolymerCarbonfaserverstärktHochtemperaturSeidenmatt',
      'Polyethylenterephthalat-Glykol-Copolymer-Carbonfaser-verstärkt-Hochtemperatur-Seidenmatt',
      'Polyethylenterephthalat Glykol Copolymer Carbonfaser verstärkt Hochtemperatur Seidenmatt',
    ]) {
      await page.getByRole('button', { name: '+ Neue Spule', exact: true }).click()
      await page.locator('.modal-container #material').fill(material)
      const hint = page.locator('.modal-container .auto-preview')
      assert.equal(await hint.textContent(), `Auto: ${material} #?`)
      const fit = await hint.evaluate((el) => {
        const card = el.closest('.info-card').getBoundingClientRect()
        const range = document.createRange()
        range.selectNodeContents(el)
        const lines = [...range.getClientRects()]
        const body = document.querySelector('.modal-body')
        return {
          inCard: lines.every((line) => line.left >= card.left && line.right <= card.right),
          sideways: body.scrollWidth > body.clientWidth,
        }
      })
      assert.deepEqual(fit, { inCard: true, sideways: false }, material)
      await page.keyboard.press('Escape')
      await page.locator('.modal-container').waitFor({ state: 'detached' })
    }
    assertNoProblems(problems)
  } finally {
    await page.setViewportSize({ width: 1440, height: 900 })
  }
})
