// Jump boxes, SSH keys and login templates of the selected tenant and domain.

#include "model/json_read.h"
#include "net/reply_read.h"
#include "net/secret_box.h"
#include "net/web_call.h"

#include <QUuid>

namespace {

// Gives a fresh random id in the 36-character form with hyphens and no braces, for records that
// have none when they are first saved.
QString newId()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// Works for any record whose saveToJson fills an object handed to it, and returns that object so
// it can be used directly as a request body or a member.
template<typename Record>
QJsonObject jsonOf(const Record& record)
{
    QJsonObject json;
    record.saveToJson(json);
    return json;
}

} // namespace

// The list pattern: a one-time key of its own (a failure to make one is the
// call's error), the request, the reading, then the secrets decrypted off the
// UI thread. Rsp::List names the records, secretsOf the fields to decrypt.
namespace {

// Describes one list request, so that jump boxes, keys and templates can share listWithSecrets and
// differ only in these values.
template<typename Rsp, typename Item>
struct ListCall {
    // Given without a query, since listWithSecrets appends "?key=" to it.
    QString path;
    QString name;
    // The text handed on with an error, whether the key could not be made or the request failed.
    QString failure;
    // Pointer to the member of Rsp that receives the records, which lets one template fill result
    // types whose lists have different names.
    QList<std::shared_ptr<Item>> Rsp::*list;
    // Returns addresses inside the given item, not copies, because decryption writes the plain
    // text back in place.
    std::function<std::vector<QString*>(Item&)> secretsOf;
};

} // namespace

// The description is taken by value: this is a coroutine, and its frame must keep how after the
// calling function has returned and its local is gone.
template<typename Rsp, typename Item>
static QCoro::Task<Rsp> listWithSecrets(WebClient* web, ListCall<Rsp, Item> how)
{
    PasswordKeyPair pair;
    try {
        pair = web->makePasswordKey();
    } catch (const std::exception& e) {
        // The error is placed in a response so that it leaves by the same check, with the same
        // failure text, as a failed request.
        Rsp failed;
        failed.error = QString::fromUtf8(e.what());
        WebClient::checkResponseErrorAndThrow(failed, how.failure);
    }
    // The two halves of the pair part here: encKey goes to the server with the request, while key
    // stays in this frame to open the secrets of the reply.
    WebClient::Call callInfo("GET", how.path + QStringLiteral("?key=") + pair.encKey);
    callInfo.named(how.name);
    // Copied out so that the reader captures only the member pointer and not the whole
    // description.
    auto list = how.list;
    auto request = web->callOrThrow<Rsp>(
        std::move(callInfo),
        [list](const HttpReply& reply, Rsp& rsp) {
            for (const QJsonValue& element : ReplyRead::dataArray(reply)) {
                auto item = std::make_shared<Item>();
                item->loadFromJson(JsonRead::objectElement(element, QStringLiteral("data")));
                (rsp.*list).append(item);
            }
        },
        how.failure);
    Rsp rsp = co_await std::move(request);
    // Collects the secrets of all records for a single decryption; two jump boxes give four
    // pointers. They point into items owned by the list in rsp, so rsp must keep those items until
    // openSecrets has finished.
    std::vector<QString*> fields;
    for (const std::shared_ptr<Item>& item : std::as_const(rsp.*list)) {
        std::vector<QString*> own = how.secretsOf(*item);
        fields.insert(fields.end(), own.begin(), own.end());
    }
    auto opening = openSecrets(std::move(fields), pair.key);
    // Awaited before the return, so a caller does not receive records whose secrets are still
    // encrypted.
    co_await std::move(opening);
    co_return rsp;
}

namespace {

// Saves and removals: no data needed, true on success, the failure thrown.
QCoro::Task<BoolWebRsp> postFlag(WebClient* web, QString path, std::optional<QJsonValue> body, QString name,
                                 QString failure)
{
    // Saves pass a JSON body; removals pass std::nullopt, as their path already names the record.
    WebClient::Call callInfo("POST", std::move(path), std::move(body));
    callInfo.dataRequired = false;
    callInfo.named(name);
    return web->callOrThrow<BoolWebRsp>(
        std::move(callInfo), [](const HttpReply&, BoolWebRsp& rsp) { rsp.result = true; }, std::move(failure));
}

} // namespace

// Loads jump boxes and keys one after the other and joins them. Either request throws on failure,
// and the exception passes through, so there is no result with only one half.
QCoro::Task<NetworkSettingRsp> WebClient::getNetworkSetting()
{
    // The second request goes out after a wait, when another flow may have
    // selected another tenant or domain: both go out for the pair selected now.
    const QString tenant = tenantGuid;
    const QString domain = domainGuid;
    auto boxes = getAllJumpboxs();
    JumpboxRsp jumpboxRsp = co_await std::move(boxes);
    // Must stand before the next call: a QCoro task starts running as soon as it is called, so
    // selecting the pair afterwards could be too late for the request.
    setTenantDomain(tenant, domain);
    auto keys = getAllSshPrivateKey();
    NsSshPrivateKeyRsp keyRsp = co_await std::move(keys);
    NetworkSettingRsp rsp;
    rsp.jumpboxs = std::move(jumpboxRsp.jumpboxs);
    rsp.sshPrivateKeys = std::move(keyRsp.sshPrivateKeys);
    co_return rsp;
}

QCoro::Task<JumpboxRsp> WebClient::getAllJumpboxs()
{
    ListCall<JumpboxRsp, Jumpbox> how{QStringLiteral("Pallastro/Jumpbox/list"), QStringLiteral("jumpbox list"),
                                      QStringLiteral("Failed to load the Jumpbox."), &JumpboxRsp::jumpboxs,
                                      [](Jumpbox& box) { return std::vector<QString*>{&box.password, &box.enablePassword}; }};
    return listWithSecrets(this, std::move(how));
}

QCoro::Task<NsSshPrivateKeyRsp> WebClient::getAllSshPrivateKey()
{
    ListCall<NsSshPrivateKeyRsp, NsSshPrivateKey> how{
        QStringLiteral("Pallastro/SSHPrivateKey/list"), QStringLiteral("ssh private key list"),
        QStringLiteral("Failed to load SSH Private Key."), &NsSshPrivateKeyRsp::sshPrivateKeys,
        [](NsSshPrivateKey& key) { return std::vector<QString*>{&key.passwordPhrase}; }};
    return listWithSecrets(this, std::move(how));
}

QCoro::Task<LoadLoginProfilesRsp> WebClient::getAllLoginProfiles()
{
    ListCall<LoadLoginProfilesRsp, LoginProfile> how{
        QStringLiteral("Pallastro/Profile/list"), QStringLiteral("login profile list"),
        QStringLiteral("Failed to load Login Template(s)."), &LoadLoginProfilesRsp::profiles,
        [](LoginProfile& profile) {
            return std::vector<QString*>{&profile.connectionTemplete.UserPassword,
                                         &profile.connectionTemplete.EnablePassword};
        }};
    return listWithSecrets(this, std::move(how));
}

// Loads and decrypts the whole template list and picks the match from it. An unknown id is no
// error: the profile is then null, and the caller has to test for it. A failed load throws.
QCoro::Task<LoginProfileRsp> WebClient::getLoginProfile(QString id)
{
    auto listing = getAllLoginProfiles();
    LoadLoginProfilesRsp list = co_await std::move(listing);
    LoginProfileRsp rsp;
    for (const std::shared_ptr<LoginProfile>& profile : std::as_const(list.profiles)) {
        if (profile->id == id) {
            rsp.profile = profile;
            break;
        }
    }
    co_return rsp;
}

QCoro::Task<BoolWebRsp> WebClient::saveJumpbox(std::shared_ptr<Jumpbox> jumpbox)
{
    // The new ID is written to the caller's object before the copy is made, so both carry the same
    // one and a later save of that object uses it again.
    if (jumpbox->ID.isEmpty()) {
        jumpbox->ID = newId();
    }
    // Passwords are encrypted in a clone, which leaves the caller's record with its plain text.
    // Encrypting the original would make the next save encrypt it a second time.
    Jumpbox sent = jumpbox->clone();
    sent.password = encriptPassword(sent.password);
    sent.enablePassword = encriptPassword(sent.enablePassword);
    return postFlag(this, QStringLiteral("Pallastro/Jumpbox/save"), jsonOf(sent), QStringLiteral("save jumpbox"),
                    QStringLiteral("Failed to save the Jumpbox."));
}

QCoro::Task<BoolWebRsp> WebClient::deleteJumpbox(QString id)
{
    return postFlag(this, QStringLiteral("Pallastro/Jumpbox/remove/") + id, std::nullopt,
                    QStringLiteral("delete jumpbox"), QStringLiteral("Failed to delete the Jumpbox."));
}

QCoro::Task<BoolWebRsp> WebClient::savePrivateKey(std::shared_ptr<NsSshPrivateKey> key)
{
    // As with jump boxes, the caller's key keeps the new ID, and the pointer must not be null.
    if (key->ID.isEmpty()) {
        key->ID = newId();
    }
    // Only the clone gets the encrypted phrase; the key in the caller's hands stays usable.
    NsSshPrivateKey sent = key->clone();
    sent.passwordPhrase = encriptPassword(sent.passwordPhrase);
    return postFlag(this, QStringLiteral("Pallastro/SSHPrivateKey/save"), jsonOf(sent),
                    QStringLiteral("save private key"), QStringLiteral("Failed to save the Private Key."));
}

QCoro::Task<BoolWebRsp> WebClient::deletePrivateKey(QString id)
{
    return postFlag(this, QStringLiteral("Pallastro/SSHPrivateKey/remove/") + id, std::nullopt,
                    QStringLiteral("delete private key"), QStringLiteral("Failed to delete the Private Key."));
}

QCoro::Task<BoolWebRsp> WebClient::saveLoginProfile(std::shared_ptr<LoginProfile> profile)
{
    if (profile->id.isEmpty()) {
        profile->id = newId();
    }
    // The clone must be deep enough to hold its own connectionTemplete, as both of its passwords
    // are overwritten next.
    LoginProfile sent = profile->clone();
    sent.connectionTemplete.UserPassword = encriptPassword(sent.connectionTemplete.UserPassword);
    sent.connectionTemplete.EnablePassword = encriptPassword(sent.connectionTemplete.EnablePassword);
    return postFlag(this, QStringLiteral("Pallastro/Profile/save"), jsonOf(sent), QStringLiteral("save login profile"),
                    QStringLiteral("Failed to save Login Template(s)."));
}

QCoro::Task<BoolWebRsp> WebClient::deleteProfile(QString id)
{
    return postFlag(this, QStringLiteral("Pallastro/Profile/remove/") + id, std::nullopt,
                    QStringLiteral("delete login profile"), QStringLiteral("Failed to delete Login Template(s)."));
}

QJsonObject ApplyProfileInfoReq::saveToJson() const
{
    QJsonObject json;
    // Fixed to false, so a request built here names its targets through applyGroup and
    // deviceGroupIds.
    json.insert(QStringLiteral("applyAll"), false);
    json.insert(QStringLiteral("applyGroup"), applyGroup);
    json.insert(QStringLiteral("profile"), jsonOf(profile));
    json.insert(QStringLiteral("deviceGroupIds"), QJsonArray::fromStringList(deviceGroupIds));
    return json;
}

QCoro::Task<WebRsp> WebClient::applyProfile(ApplyProfileInfoReq req)
{
    // The server takes the template as the caller holds it, secrets plain.
    Call callInfo("POST", QStringLiteral("Pallastro/Profile/apply"), req.saveToJson());
    callInfo.named(QStringLiteral("apply profile"));
    return callOrThrow<WebRsp>(std::move(callInfo), [](const HttpReply&, WebRsp&) {},
                               QStringLiteral("Failed to apply the Profile."));
}
