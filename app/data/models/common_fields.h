#pragma once

#include "data/models/auth_model.h"
#include "data/models/record_table.h"

// Field lists that several records share, for their tables.
namespace quenla {

// The staff member as the login answer and the stored session carry them.
template <class R>
constexpr auto staffFields() {
    using namespace record;
    return std::tuple{
        field("id", &R::id, "id", truncated, required),
        field("name", &R::name, "name", text, required),
        field("surname", &R::surname, "surname", text, required),
        field("role", &R::role, "role", object<StaffRole>, required),
    };
}

// The institution as the check answer and the stored session carry it. A missing flag: ticket
// kinds and floor plan on, kitchen and pre-orders off (the records' defaults).
template <class R>
constexpr auto institutionFields() {
    using namespace record;
    return std::tuple{
        field("id", &R::id, "id", truncated, required),
        field("title", &R::title, "title", text, required),
        field("timezone", &R::timezone, "timezone", text, required),
        field("isInTheInstitution", &R::isInTheInstitution, "is_in_the_institution", flag),
        field("isTakeaway", &R::isTakeaway, "is_takeaway", flag),
        field("isDelivery", &R::isDelivery, "is_delivery", flag),
        field("isTables", &R::isTables, "is_tables", flag),
        field("workWithKitchen", &R::workWithKitchen, "work_with_kitchen", flag),
        field("preOrders", &R::preOrders, "pre_orders", flag),
    };
}

}  // namespace quenla
