import { useLayoutEffect, useMemo, useRef, useState } from 'react'
import { scrollingAncestor, useVirtualRows } from '../../lib/virtualRows'
import { groupLocation, groupStock } from '../../utils/groups'
import { CellText, ColorNames, FillBar, StockCounts } from './cells'
import { FULL_TABLE_SPAN, isColumnVisible, tableColumns, tableMinWidth } from './columns'

// A spool row with two lines of text (fill bar and weight, colour names).
const ROW_ESTIMATE = 42

function SortHeader({ column, sort, onSort }) {
  if (!column.sortKey) return <th>{column.header}</th>
  const active = sort.key === column.sortKey
  const icon = active ? (sort.direction === 'asc' ? '▲' : '▼') : '⇅'
  return (
    <th className="sortable" onClick={() => onSort(column.sortKey)}>
      {column.header}
      <span className={active ? 'sort-icon active' : 'sort-icon'}>{icon}</span>
    </th>
  )
}

// One cell per visible column, in table order; cells[key] gives its content.
function Cells({ visible, cells }) {
  return visible.map((column) => <td key={column.key} {...cells[column.key]} />)
}

function SpoolRow({ spool, visible, asChild, onEdit, onDelete, rowProps }) {
  const cells = {
    label: {
      className: 'label-cell',
      children: spool.name_en ? <CellText as="strong" text={spool.name_en} /> : <strong>—</strong>,
    },
    manufacturer: {
      className: 'manufacturer-cell',
      children: asChild ? null : <CellText text={spool.manufacturer} />,
    },
    type: {
      children: asChild ? null : (
        <>
          <span className="badge-type" title={spool.type}>{spool.type}</span>
          {spool.name_de ? (
            <CellText as="div" text={spool.name_de} style={{ fontSize: '0.8em', color: '#666' }} />
          ) : null}
        </>
      ),
    },
    color_name: {
      className: 'color-cell',
      children: asChild ? null : (
        <ColorNames
          color={spool.color}
          colors={spool.colors}
          nameEn={spool.color_name_en}
          nameDe={spool.color_name_de}
        />
      ),
    },
    weight_remaining: {
      className: 'weight-cell',
      children: <FillBar remaining={spool.weight_remaining} total={spool.weight_total} />,
    },
    stock_total: {
      children: <StockCounts spools={spool.in_stock_spools} refills={spool.in_stock_refills} />,
    },
    location: { children: <CellText text={spool.location} /> },
    actions: {
      className: 'actions-cell',
      children: (
        <div className="action-buttons">
          <button
            type="button"
            className="btn-icon"
            onClick={(event) => {
              event.stopPropagation()
              onEdit(spool)
            }}
          >
            ✎
          </button>
          <button
            type="button"
            className="btn-icon delete"
            onClick={(event) => {
              event.stopPropagation()
              onDelete(spool)
            }}
          >
            🗑
          </button>
        </div>
      ),
    },
  }
  return (
    <tr className="spool-row" onClick={() => onEdit(spool)} {...rowProps}>
      <td />
      <Cells visible={visible} cells={cells} />
    </tr>
  )
}

function GroupRow({ group, visible, expanded, onToggle, rowProps }) {
  const expandable = group.spools.length > 1
  const stock = groupStock(group.spools)
  const cells = {
    label: {},
    manufacturer: { className: 'manufacturer-cell', children: <CellText text={group.manufacturer} /> },
    type: {
      children: (
        <span className="badge-type" title={group.material}>
          {group.material}
        </span>
      ),
    },
    color_name: {
      className: 'color-cell',
      children: (
        <ColorNames
          color={group.color}
          colors={group.colors}
          nameEn={group.color_name_en}
          nameDe={group.color_name_de}
        />
      ),
    },
    weight_remaining: {
      className: 'weight-cell',
      children: (
        <FillBar remaining={group.totalWeightRemaining} total={group.totalWeightTotal} />
      ),
    },
    stock_total: {
      children: <StockCounts spools={stock.spools} refills={stock.refills} plural />,
    },
    location: { children: <CellText text={groupLocation(group.spools)} /> },
    actions: { className: 'actions-cell' },
  }
  return (
    <tr
      className="group-row"
      style={{ fontWeight: 500, borderBottom: '1px solid #e5e7eb', cursor: 'default' }}
      {...rowProps}
    >
      {expandable ? (
        <td style={{ cursor: 'pointer', color: '#666' }} onClick={() => onToggle(group.key)}>
          {expanded ? '▼' : '▶'}
        </td>
      ) : (
        <td />
      )}
      <Cells visible={visible} cells={cells} />
    </tr>
  )
}

// The body's rows in display order: spools in list view; groups, each followed by its spools
// while it is expanded and has more than one, in grouped view.
function bodyRows(spools, groups, grouped, expandedGroups) {
  if (!grouped) {
    return spools.map((spool, index) => ({ kind: 'spool', key: `spool:${spool.id ?? `#${index}`}`, spool }))
  }
  const rows = []
  for (const group of groups) {
    const expanded = expandedGroups.has(group.key)
    rows.push({ kind: 'group', key: `group:${group.key}`, group, expanded })
    if (expanded && group.spools.length > 1) {
      group.spools.forEach((spool, index) =>
        rows.push({ kind: 'child', key: `child:${group.key}:${spool.id ?? `#${index}`}`, spool }),
      )
    }
  }
  return rows
}

// Stands in for the rows that are not drawn; screen readers skip it and count rows by aria-rowindex.
function SpacerRow({ height, span }) {
  return (
    <tr className="table-spacer" aria-hidden="true">
      <td colSpan={span} style={{ height: `${height}px` }} />
    </tr>
  )
}

// Where the body's first row starts inside the scroll element's content.
function bodyOffset(body, scroller) {
  const top = body.getBoundingClientRect().top
  const origin = scroller.getBoundingClientRect().top + scroller.clientTop - scroller.scrollTop
  return Math.round(top - origin)
}

export function SpoolTable({
  spools,
  groups,
  grouped,
  flags,
  sort,
  expandedGroups,
  onSort,
  onToggleGroup,
  onEdit,
  onDelete,
}) {
  const visible = tableColumns.filter((column) => isColumnVisible(flags, column.key))
  const rows = useMemo(
    () => (spools.length === 0 ? [] : bodyRows(spools, groups, grouped, expandedGroups)),
    [spools, groups, grouped, expandedGroups],
  )

  // The page around the table scrolls, not the table: its container only scrolls sideways.
  const containerRef = useRef(null)
  const bodyRef = useRef(null)
  const [scroller, setScroller] = useState(null)
  const [scrollMargin, setScrollMargin] = useState(0)
  useLayoutEffect(() => {
    setScroller(scrollingAncestor(containerRef.current))
  }, [])
  useLayoutEffect(() => {
    if (!scroller || !bodyRef.current) return
    const offset = bodyOffset(bodyRef.current, scroller)
    if (offset !== scrollMargin) setScrollMargin(offset)
  })

  const { items, before, after, measureRow } = useVirtualRows({
    count: rows.length,
    estimateSize: () => ROW_ESTIMATE,
    getItemKey: (index) => rows[index].key,
    getScrollElement: () => scroller,
    scrollMargin,
  })

  const span = visible.length + 1
  let body
  if (rows.length === 0) {
    body = (
      <tr aria-rowindex={2}>
        <td
          colSpan={FULL_TABLE_SPAN}
          style={{ textAlign: 'center', padding: '2rem', color: '#666' }}
        >
          Keine Spulen vorhanden. Füge eine neue Spule hinzu!
        </td>
      </tr>
    )
  } else {
    body = (
      <>
        {before > 0 && <SpacerRow height={before} span={span} />}
        {items.map((item) => {
          const row = rows[item.index]
          // Row 1 is the header row.
          const rowProps = { ref: measureRow, 'data-index': item.index, 'aria-rowindex': item.index + 2 }
          if (row.kind === 'group') {
            return (
              <GroupRow
                key={row.key}
                group={row.group}
                visible={visible}
                expanded={row.expanded}
                onToggle={onToggleGroup}
                rowProps={rowProps}
              />
            )
          }
          return (
            <SpoolRow
              key={row.key}
              spool={row.spool}
              asChild={row.kind === 'child'}
              visible={visible}
              onEdit={onEdit}
              onDelete={onDelete}
              rowProps={rowProps}
            />
          )
        })}
        {after > 0 && <SpacerRow height={after} span={span} />}
      </>
    )
  }

  return (
    <div className="table-container" ref={containerRef}>
      <table
        className="spool-table spool-table--compact"
        style={{ tableLayout: 'fixed', width: '100%', minWidth: `${tableMinWidth(visible)}px` }}
        aria-rowcount={Math.max(rows.length, 1) + 1}
      >
        <colgroup>
          <col style={{ width: '40px' }} />
          {visible.map((column) => (
            <col key={column.key} style={column.width ? { width: column.width } : undefined} />
          ))}
        </colgroup>
        <thead>
          <tr aria-rowindex={1}>
            <th />
            {visible.map((column) => (
              <SortHeader key={column.key} column={column} sort={sort} onSort={onSort} />
            ))}
          </tr>
        </thead>
        <tbody ref={bodyRef}>{body}</tbody>
      </table>
    </div>
  )
}
