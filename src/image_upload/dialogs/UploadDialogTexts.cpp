/*
 * Supplies the wording of the upload dialogs, with built-in English for keys that do not read as
 * text themselves. text() asks the platform's localisation first; an answer equal to the key
 * counts as no translation, and then the hash in englishTexts() is consulted, with the key itself
 * as the last resort. Labels, notes, help addresses and the S3 region list share this one path,
 * and a caller is not told which step supplied the string.
 */
#include "image_upload/dialogs/UploadDialogTexts.h"

#include "platform/Localization.h"

#include <QHash>

namespace upload_dialog_texts {

namespace {

// Built on the first call and shared afterwards; C++ makes the initialisation of a local static
// thread-safe. A key that is an identifier rather than English needs an entry here, or users
// without a translation see the identifier, such as "Publish/tranOK", on the button. The region
// list is one string: "|" parts the entries and each reads name, colon, region code, as in "Europe
// (Paris): eu-west-3"; a translation has to keep that shape.
const QHash<QString, QString> &englishTexts()
{
    static const QHash<QString, QString> texts{
        {QStringLiteral("Publish/tranOK"), QStringLiteral("OK")},
        {QStringLiteral("Publish/tranClose"), QStringLiteral("Cancel")},
        {QStringLiteral("Publish/tranValidate"), QStringLiteral("Validate")},
        {QStringLiteral("Publish/tranBasicInfo"), QStringLiteral("Basic Information")},
        {QStringLiteral("Publish/tranName"), QStringLiteral("Name:")},
        {QStringLiteral("Publish/tranAPIURL"), QStringLiteral("API URL:")},
        {QStringLiteral("Publish/tranAPIURLNote"), QStringLiteral("Choose the upload host of the bucket's region, or type one.")},
        {QStringLiteral("Publish/tranPostFileName"), QStringLiteral("POST File Name:")},
        {QStringLiteral("Publish/tranResponseURLPath"), QStringLiteral("Response URL Path:")},
        {QStringLiteral("Publish/tranResponseURLTB"), QStringLiteral("e.g. data/url")},
        {QStringLiteral("Publish/tranResponseURLPrefix"), QStringLiteral("URL Prefix:")},
        {QStringLiteral("Publish/tranResponseURLPreTB"), QStringLiteral("Optional")},
        {QStringLiteral("Publish/tranPostHeaderBody"), QStringLiteral("POST Header and Body")},
        {QStringLiteral("Publish/tranAddPostHeadFields"), QStringLiteral("Add Header Field")},
        {QStringLiteral("Publish/tranAddPostBodyFields"), QStringLiteral("Add Body Field")},
        {QStringLiteral("Publish/tranBucketName"), QStringLiteral("Bucket Name:")},
        {QStringLiteral("Publish/tranAliyunBucketName"), QStringLiteral("Bucket Name:")},
        {QStringLiteral("Publish/tranAccessKey"), QStringLiteral("Access Key:")},
        {QStringLiteral("Publish/tranSecretKey"), QStringLiteral("Secret Key:")},
        {QStringLiteral("Publish/tranOperatorAccessKey"), QStringLiteral("Operator:")},
        {QStringLiteral("Publish/tranOperatorPassword"), QStringLiteral("Operator Password:")},
        {QStringLiteral("Publish/tranImgURLPrefix"), QStringLiteral("Image URL Prefix:")},
        {QStringLiteral("Publish/tranImgURLPrefixTB"), QStringLiteral("Your domain, e.g. https://img.example.com/")},
        {QStringLiteral("Publish/tranImageURLSuffix"), QStringLiteral("Image URL Suffix:")},
        {QStringLiteral("Publish/tranSaveKey"), QStringLiteral("Save Key:")},
        {QStringLiteral("Publish/tranSaveKeyTB"),
         QStringLiteral("Placeholders: {year} {mon} {day} {filename} {random} {.suffix}")},
        {QStringLiteral("Publish/tranSaveKeyQiniuTB"),
         QStringLiteral("Placeholders: {year} {mon} {day} {filename} {random} {.suffix}")},
        {QStringLiteral("TencenCOSSaveKeyNote"),
         QStringLiteral("Placeholders: {year} {mon} {day} {filename} {random} {.suffix}")},
        {QStringLiteral("Publish/AmazonS3EndpointNote"),
         QStringLiteral("The endpoint must be an http or https address with a host.")},
        {QStringLiteral("Preferences/Extension/tranBtnHowToUse"), QStringLiteral("How to Use")},
        {QStringLiteral("AmazonS3BucketName"), QStringLiteral("Bucket Name:")},
        {QStringLiteral("how_to_use_tencent_cos_url"), QStringLiteral("https://cloud.tencent.com/document/product/436")},
        {QStringLiteral("how_to_use_aliyun_cos_url"), QStringLiteral("https://help.aliyun.com/product/31815.html")},
        {QStringLiteral("how_to_use_amazon_s3_url"), QStringLiteral("https://docs.aws.amazon.com/AmazonS3/latest/userguide/")},
        {QStringLiteral("how_to_use_cloudflare_r2_url"), QStringLiteral("https://developers.cloudflare.com/r2/")},
        {QStringLiteral("how_to_use_azure_blob_url"),
         QStringLiteral("https://learn.microsoft.com/azure/storage/blobs/storage-blobs-introduction")},
        {QStringLiteral("qiniu_upload_hosts_url"), QStringLiteral("https://developer.qiniu.com/kodo/1671/region-endpoint-fq")},
        {QStringLiteral("upyun_form_upload_url"), QStringLiteral("https://help.upyun.com/knowledge-base/form_api/")},
        {QStringLiteral("ImagesUploadAmazonS3StorageAreaString"),
         QStringLiteral("US East (N. Virginia): us-east-1|US East (Ohio): us-east-2|US West (N. California): us-west-1|"
                        "US West (Oregon): us-west-2|Africa (Cape Town): af-south-1|Asia Pacific (Hong Kong): ap-east-1|"
                        "Asia Pacific (Mumbai): ap-south-1|Asia Pacific (Osaka): ap-northeast-3|"
                        "Asia Pacific (Seoul): ap-northeast-2|Asia Pacific (Singapore): ap-southeast-1|"
                        "Asia Pacific (Sydney): ap-southeast-2|Asia Pacific (Tokyo): ap-northeast-1|"
                        "Canada (Central): ca-central-1|Europe (Frankfurt): eu-central-1|Europe (Ireland): eu-west-1|"
                        "Europe (London): eu-west-2|Europe (Milan): eu-south-1|Europe (Paris): eu-west-3|"
                        "Europe (Stockholm): eu-north-1|Middle East (Bahrain): me-south-1|"
                        "South America (São Paulo): sa-east-1")},
    };
    return texts;
}

} // namespace

// Reads the key as UTF-8 and leaves the lookup to the QString overload; the explicit conversion is
// what keeps the call from selecting this overload again.
QString text(const char *key)
{
    return text(QString::fromUtf8(key));
}

QString text(const QString &key)
{
    const QString translated = velto::platform::localizedString(key);
    // Equality is the sign of a missing translation, so a translation that happens to equal its
    // key is treated alike.
    if (translated != key)
        return translated;
    // With no translation, "Publish/tranOK" gives "OK" from the table, while "Optional" has no
    // entry and comes back unchanged; that is why plain English keys need none.
    return englishTexts().value(key, key);
}

} // namespace upload_dialog_texts
