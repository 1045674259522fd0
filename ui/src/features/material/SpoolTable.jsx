import { groupLocation, groupStock } from '../../utils/groups'
import { ColorNames, FillBar, StockCounts } from './cells'
import { FULL_TABLE_SPAN, isColumnVisible, tableColumns } from './columns'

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

function SpoolRow({ spool, visible, asChild, onEdit, onDelete }) {
  const cells = {
    label: {
      className: 'label-cell',
      children: <strong>{spool.name_en ? spool.name_en : '—'}</strong>,
    },
    manufacturer: { className: 'manufacturer-cell', children: asChild ? null : spool.manufacturer },
    type: {
      children: asChild ? null : (
        <>
          <span className="badge-type">{spool.type}</span>
          {spool.name_de ? (
            <div style={{ fontSize: '0.8em', color: '#666' }}>{spool.name_de}</div>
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
    location: { children: spool.location },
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
    <tr className="spool-row" onClick={() => onEdit(spool)}>
      <td />
      <Cells visible={visible} cells={cells} />
    </tr>
  )
}

function GroupRow({ group, visible, expanded, onToggle }) {
  const expandable = group.spools.length > 1
  const stock = groupStock(group.spools)
  const cells = {
    label: {},
    manufacturer: { className: 'manufacturer-cell', children: group.manufacturer },
    type: { children: <span className="badge-type">{group.material}</span> },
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
    location: { children: groupLocation(group.spools) },
    actions: { className: 'actions-cell' },
  }
  return (
    <tr
      className="group-row"
      style={{ fontWeight: 500, borderBottom: '1px solid #e5e7eb', cursor: 'default' }}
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
  const rowProps = { visible, onEdit, onDelete }

  let body
  if (spools.length === 0) {
    body = (
      <tr>
        <td
          colSpan={FULL_TABLE_SPAN}
          style={{ textAlign: 'center', padding: '2rem', color: '#666' }}
        >
          Keine Spulen vorhanden. Füge eine neue Spule hinzu!
        </td>
      </tr>
    )
  } else if (grouped) {
    body = groups.flatMap((group) => {
      const expanded = expandedGroups.has(group.key)
      const rows = [
        <GroupRow
          key={`group:${group.key}`}
          group={group}
          visible={visible}
          expanded={expanded}
          onToggle={onToggleGroup}
        />,
      ]
      if (expanded && group.spools.length > 1) {
        group.spools.forEach((spool, index) =>
          rows.push(
            <SpoolRow key={`child:${group.key}:${spool.id ?? index}`} spool={spool} asChild {...rowProps} />,
          ),
        )
      }
      return rows
    })
  } else {
    body = spools.map((spool, index) => (
      <SpoolRow key={spool.id ?? `row:${index}`} spool={spool} {...rowProps} />
    ))
  }

  return (
    <div className="table-container">
      <table
        className="spool-table spool-table--compact"
        style={{ tableLayout: 'fixed', width: '100%' }}
      >
        <colgroup>
          <col style={{ width: '40px' }} />
          {visible.map((column) => (
            <col key={column.key} style={column.width ? { width: column.width } : undefined} />
          ))}
        </colgroup>
        <thead>
          <tr>
            <th />
            {visible.map((column) => (
              <SortHeader key={column.key} column={column} sort={sort} onSort={onSort} />
            ))}
          </tr>
        </thead>
        <tbody>{body}</tbody>
      </table>
    </div>
  )
}
