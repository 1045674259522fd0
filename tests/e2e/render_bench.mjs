// Renders the material table with 2,000 spools and reports, measured in the page: the time from
// the click on "Material" until every row is in the document and painted, and, for comparison,
// one get_spools round trip through the bridge on its own.
import { openApp, openBrowser, navigate } from './tests/harness.mjs'

const SPOOLS = 2000
const ROUNDS = 7

const { page, close } = await openBrowser()
await openApp(page)

await page.evaluate(async (count) => {
  const materials = ['PLA', 'PETG', 'ABS', 'ASA', 'TPU']
  for (let i = 0; i < count; i++) {
    await window.__VELMORA__.invoke('save_spool', {
      spool: {
        manufacturer: `Maker ${i % 13}`, name_en: '', type: materials[i % 5],
        color: '#3366cc', color_name_en: 'Blue', color_name_de: 'Blau', colors: [],
        diameter: 1.75, weight_total: 1000, weight_empty: 250, weight_remaining: (i * 37) % 1000,
        location: `Regal ${i % 7}`, in_stock_spools: i % 3, in_stock_refills: i % 2,
        price: 19.99, purchase_date: '2025-01-31',
      },
    })
  }
}, SPOOLS)

const render = []
const fetches = []
for (let round = 0; round < ROUNDS; round++) {
  await navigate(page, 'Übersicht')
  const measured = await page.evaluate(async (count) => {
    // The command's own round trip, timed alone before the page asks for it.
    const t = performance.now()
    await window.__VELMORA__.invoke('get_spools', {})
    const fetchMs = performance.now() - t
    const link = [...document.querySelectorAll('.sidebar .nav-item')]
      .find((el) => el.textContent.includes('Material'))
    const start = performance.now()
    link.click()
    await new Promise((resolve) => {
      const check = () => document.querySelectorAll('.spool-table tbody tr').length >= count
        ? resolve() : requestAnimationFrame(check)
      check()
    })
    // One more frame: the rows are painted.
    await new Promise((resolve) => requestAnimationFrame(() => resolve()))
    return { total: performance.now() - start, fetch: fetchMs }
  }, SPOOLS)
  render.push(measured.total)
  fetches.push(measured.fetch)
}
await close()

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)]
console.log(`material table, ${SPOOLS} spools: render ${median(render).toFixed(1)} ms (median of ${ROUNDS}; ` +
  `min ${Math.min(...render).toFixed(1)} ms, max ${Math.max(...render).toFixed(1)} ms), ` +
  `get_spools round trip alone ${median(fetches).toFixed(1)} ms`)
