'use strict';
// The demo floor plan: two floors, three rooms, square and round tables and two bars. Element
// ids start at 101 and table (properties) ids at 1, so the two id spaces never meet by chance.

function element(id, tableId, type, label, numbering, x, y, extra = {}) {
  const square = type === 'square';
  return {
    id,
    type,
    properties: {
      id: tableId,
      x,
      y,
      angle: 0,
      width: type === 'bar' ? 240 : square ? 100 : 90,
      height: type === 'bar' ? 60 : square ? 100 : 90,
      label,
      radius: square ? 8 : 45,
      numbering,
      numberOfGuests: extra.numberOfGuests === undefined ? (type === 'bar' ? 6 : 4) : extra.numberOfGuests,
    },
  };
}

function demoFloors() {
  const hall = [];
  for (let n = 1; n <= 8; n++) {
    const col = (n - 1) % 4;
    const row = Math.floor((n - 1) / 4);
    hall.push(element(100 + n, n, n % 2 === 0 ? 'round' : 'square', String(n), n, 40 + col * 160, 40 + row * 180,
      { numberOfGuests: n % 2 === 0 ? 2 : 4 }));
  }
  return [
    {
      id: 1,
      floor: 1,
      floorName: 'Ground floor',
      rooms: [
        { id: 1, title: 'Hall', elements: hall },
        {
          id: 2,
          title: 'VIP hall',
          elements: [
            element(109, 9, 'square', 'VIP 1', 9, 60, 60, { numberOfGuests: 8 }),
            element(110, 10, 'bar', 'Bar', 10, 60, 260),
          ],
        },
      ],
    },
    {
      id: 2,
      floor: 2,
      floorName: 'Terrace',
      rooms: [
        {
          id: 3,
          title: 'Terrace',
          elements: [
            element(111, 11, 'round', 'T1', 11, 40, 40),
            element(112, 12, 'round', 'T2', 12, 200, 40),
            element(113, 13, 'square', 'T3', 13, 40, 200),
            element(114, 14, 'square', 'T4', 14, 200, 200),
            element(115, 15, 'bar', 'Terrace bar', 15, 400, 40),
          ],
        },
      ],
    },
  ];
}

// The flat floor rows of "/tables/floors": one per floor with its tables.
function floorRows(floors) {
  return floors.map((f) => ({
    id: String(f.id),
    name: f.floorName,
    description: null,
    sortOrder: f.floor,
    isActive: true,
    tables: f.rooms.flatMap((room) => room.elements.map((e) => ({
      id: String(e.properties.id),
      name: e.properties.label,
      number: String(e.properties.numbering),
      capacity: e.properties.numberOfGuests,
      status: 'free',
      floorId: String(f.id),
      floorName: f.floorName,
      posX: e.properties.x,
      posY: e.properties.y,
      width: e.properties.width,
      height: e.properties.height,
      shape: e.type,
      currentTicketId: null,
      currentTicketNumber: null,
      angle: e.properties.angle,
      radius: e.properties.radius,
      roomId: String(room.id),
      roomName: room.title,
      propertiesId: null,
    }))),
  }));
}

module.exports = { demoFloors, floorRows };
