#pragma once

#include "data/datasources/local/product_local_data_source.h"
#include "data/datasources/remote/product_remote_data_source.h"
#include "data/repositories/product_repository.h"
#include "domain/usecases/catalogue/catalogue_use_cases.h"
#include "prefs/preferences_store.h"
#include "presentation/providers/product_provider.h"

namespace quenla::test {

// The road from the back office to a catalogue holder, as a start of the till makes it: the
// products fetched through `client` and kept in `boxes`.
struct BackOfficeCatalogue {
    BackOfficeCatalogue(ApiClient& client, BoxStoreService& boxes, NetworkInfoService& network)
        : remote(client), local(boxes), repository(remote, local, network), getProducts(repository), getCategories(repository) {}
    // What a holder over this road is made of.
    ProductNotifier::Sources sources() { return {&getProducts, &getCategories, &preferences, nullptr}; }

    ProductRemoteDataSourceImpl remote;
    ProductLocalDataSourceImpl local;
    ProductRepositoryImpl repository;
    GetProductsUseCase getProducts;
    GetCategoriesUseCase getCategories;
    prefs::MemoryPreferencesStore preferences;
};

}  // namespace quenla::test
