#pragma once

// The add-client sheet: the cashier picks a customer found on the back office, or registers a
// new one, for the ticket in work. The order step shows it with
//
//     std::optional<ClientModel> client = co_await AddClientModal::show(host, ticketUuid);
//
// The chosen customer is selected in the client holder and, with a ticket, attached to it
// (started, not awaited); the result is that customer, or none when the sheet was closed otherwise.
// A customer the ticket may not take (money taken for it stands and the customer's discount would
// take it below) closes the sheet with that notice, and the ticket keeps its customer.

#include "presentation/providers/client_provider.h"
#include "presentation/widgets/common/phone_input_widget.h"
#include "presentation/widgets/products/choice_sheet.h"
#include "state/provider.h"
#include "state/state_notifier.h"

#include <QCoroTask>
#include <QPointer>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>

class QQuickItem;

namespace quenla {

class AddClientModalController : public ChoiceSheetController {
    Q_OBJECT
    QML_ELEMENT
public:
    // What the select tab shows.
    enum class ListView { Loading, Empty, List };
    Q_ENUM(ListView)

private:
    Q_PROPERTY(QString searchText READ searchText WRITE setSearchText NOTIFY searchChanged)
    Q_PROPERTY(bool hasSearchText READ hasSearchText NOTIFY searchChanged)
    Q_PROPERTY(ListView listView READ listView NOTIFY changed)
    // One map per client shown: id, initial, fullName, phone.
    Q_PROPERTY(QVariantList clients READ clientRows NOTIFY changed)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY changed)
    // The client holder's failure text; empty without one.
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    Q_PROPERTY(QString firstName MEMBER _firstName NOTIFY formChanged)
    Q_PROPERTY(QString lastName MEMBER _lastName NOTIFY formChanged)
    Q_PROPERTY(QString discount MEMBER _discount NOTIFY formChanged)
    Q_PROPERTY(QString comment MEMBER _comment NOTIFY formChanged)
    // 0: not given, 1: male, 2: female.
    Q_PROPERTY(int sexIndex MEMBER _sexIndex NOTIFY formChanged)
    Q_PROPERTY(bool marketingConsent MEMBER _marketingConsent NOTIFY formChanged)
    Q_PROPERTY(bool firstNameMissing READ firstNameMissing NOTIFY formChanged)
    Q_PROPERTY(bool lastNameMissing READ lastNameMissing NOTIFY formChanged)
    // The typed discount is a number outside 0..100: the sheet refuses it.
    Q_PROPERTY(bool discountOutOfRange READ discountOutOfRange NOTIFY formChanged)
    // The phone field's state, set by the sheet: the key through which its number is read.
    Q_PROPERTY(PhoneInputWidgetState* phoneField READ phoneField WRITE setPhoneField NOTIFY formChanged)

public:
    // Gives the ticket the client: the change is started, not awaited (its failure shows in the
    // ticket store); or, when the ticket may not take that client, changes nothing and gives the
    // notice that says why.
    using ChangeClient = std::function<std::optional<QString>(QString ticketUuid, const ClientModel& client)>;

    explicit AddClientModalController(QObject* parent = nullptr);
    ~AddClientModalController() override;

    // `result` receives the customer chosen or created.
    void setup(ClientNotifier* clients, ChangeClient changeClient, std::optional<QString> ticketUuid,
               std::shared_ptr<std::optional<ClientModel>> result);

    QString searchText() const { return _searchText; }
    // Every change searches; an empty text empties the results at once, without a request.
    void setSearchText(const QString& text);
    bool hasSearchText() const { return !_searchText.isEmpty(); }
    ListView listView() const;
    QVariantList clientRows() const;
    // The results while the field holds text, else the loaded customers.
    QList<ClientModel> shownClients() const;
    bool isLoading() const;
    QString errorText() const;
    bool firstNameMissing() const { return _firstNameMissing; }
    bool lastNameMissing() const { return _lastNameMissing; }
    bool discountOutOfRange() const { return _discountOutOfRange; }
    PhoneInputWidgetState* phoneField() const { return _phoneField.data(); }
    void setPhoneField(PhoneInputWidgetState* field);
    void setForm(const QString& firstName, const QString& lastName, const QString& discount, const QString& comment,
                 int sexIndex, bool marketingConsent);

    // The sheet's first frame: the list is loaded again.
    Q_INVOKABLE void opened();
    Q_INVOKABLE void clearSearch();
    // A tap on a card of the shown list.
    Q_INVOKABLE void selectAt(int index);
    // The add button.
    Q_INVOKABLE void addClient();

    // The typed discount: none when empty or not a number (a comma counts as the point). The add
    // button refuses a number outside 0..100 (discountOutOfRange).
    static std::optional<double> readDiscount(const QString& text);

signals:
    void changed();
    void searchChanged();
    void formChanged();
    // A search answer was taken or dropped; for tests.
    void searchAnswered(const QString& text, bool shown);
    // A creation has answered; for tests.
    void addEnded();

private:
    static QCoro::Task<void> runSearch(QPointer<AddClientModalController> self, ClientNotifier* clients, QString text);
    static QCoro::Task<void> runAdd(QPointer<AddClientModalController> self, ClientNotifier* clients,
                                    CreateClientPayload payload);
    void choose(const ClientModel& client);

    ClientNotifier* _clients = nullptr;
    ChangeClient _changeClient;
    std::optional<QString> _ticketUuid;
    std::shared_ptr<std::optional<ClientModel>> _result;
    state::Subscription _watch;
    QString _searchText;
    QList<ClientModel> _results;
    QString _firstName;
    QString _lastName;
    QString _discount;
    QString _comment;
    int _sexIndex = 0;
    bool _marketingConsent = false;
    bool _firstNameMissing = false;
    bool _lastNameMissing = false;
    bool _discountOutOfRange = false;
    QPointer<PhoneInputWidgetState> _phoneField;
};

class AddClientModal {
public:
    // Opens the sheet over the window of `host`, with appContainer()'s client holder and ticket
    // store; completes with the customer chosen or created once the sheet has closed.
    [[nodiscard]] static QCoro::Task<std::optional<ClientModel>> show(QQuickItem* host, std::optional<QString> ticketUuid);
    // The sheet's link to the ticket store of `container`, read only when a ticket gets a customer.
    static AddClientModalController::ChangeClient ticketClientChange(state::ProviderContainer& container);
};

}  // namespace quenla
