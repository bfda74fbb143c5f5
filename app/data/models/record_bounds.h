#pragma once

#include <QtGlobal>

// How many items the readers take of each list from outside (json::boundedCount): more than a
// real place ever has, few enough that a hostile peer can neither stall the till nor fill its
// memory with them. What is over is left unread with a word in the log.
namespace quenla::bounds {

// A large shop's catalogue of 100 000 products is read whole, with room to grow.
inline constexpr qsizetype kCatalogueProducts = 150000;
inline constexpr qsizetype kCatalogueCategories = 10000;
inline constexpr qsizetype kGroupsPerProduct = 100;
inline constexpr qsizetype kModifiersPerGroup = 1000;
// Each list of a kitchen board: its dishes, the recently ready ones; and a screen's workshops.
inline constexpr qsizetype kKitchenDishes = 2000;
inline constexpr qsizetype kKitchenWorkshops = 1000;
// The dishes of one kitchen-ready message.
inline constexpr qsizetype kKitchenReadyItems = 2000;
// The lines of a guest's (QR or site) or a delivery order, and the modifiers of one line or dish.
inline constexpr qsizetype kOrderLines = 500;
inline constexpr qsizetype kLineModifiers = 1000;

}  // namespace quenla::bounds
