/*
 * Runs single-row queries through the Firebird client's C interface. The connection attaches in
 * its constructor and keeps the handle until its destructor detaches it. FirstRow takes a
 * statement through prepare, describe, execute and fetch inside a transaction of its own, with
 * Descriptor owning the memory the library writes columns into. ReadColumn then copies each column
 * into a Value, so the row outlives those buffers.
 */
#include "db/firebird_connection.h"

#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <type_traits>

#include "db/firebird_client.h"

namespace db {
namespace {

constexpr unsigned short kDialect = 3;

// An entry is the tag, one length byte and the bytes themselves, hence the limit of 255: "ABC"
// becomes the tag, 3, A, B, C.
void AddDpbText(std::string& dpb, char tag, const std::string& value) {
  if (value.size() > 255) throw FirebirdError("connection parameter too long");
  dpb += tag;
  dpb += static_cast<char>(value.size());
  dpb += value;
}

// An XSQLDA with room for n columns, its buffers owned alongside it.
class Descriptor {
 public:
  explicit Descriptor(short n) { Resize(n); }

  // Drops the earlier description and starts from zeroed memory. The storage is counted in
  // max_align_t units so that the XSQLDA is aligned, and the added unit makes up for the division
  // rounding down. sqln tells the library how many columns fit.
  void Resize(short n) {
    storage_.assign(XSQLDA_LENGTH(static_cast<std::size_t>(n)) / sizeof(std::max_align_t) + 1, {});
    get()->version = SQLDA_VERSION1;
    get()->sqln = n;
  }

  XSQLDA* get() { return reinterpret_cast<XSQLDA*>(storage_.data()); }

  // Gives every described column a buffer and a null indicator.
  void Bind() {
    // Needs a finished description, as sqld and sqllen come from it. Both vectors get their full
    // size before the loop, because the pointers stored in the descriptor must not be moved by
    // later growth.
    XSQLDA* da = get();
    buffers_.assign(static_cast<std::size_t>(da->sqld), {});
    indicators_.assign(static_cast<std::size_t>(da->sqld), 0);
    for (short i = 0; i < da->sqld; ++i) {
      XSQLVAR& var = da->sqlvar[i];
      std::vector<char>& buffer = buffers_[static_cast<std::size_t>(i)];
      // The 2 is the length prefix of a VARCHAR, which sqllen does not count: VARCHAR(10) in a
      // one-byte character set gets 10 + 2 + 8 = 20 bytes.
      buffer.assign(static_cast<std::size_t>(var.sqllen) + 2 + sizeof(std::int64_t), 0);
      var.sqldata = buffer.data();
      var.sqlind = &indicators_[static_cast<std::size_t>(i)];
    }
  }

 private:
  std::vector<std::max_align_t> storage_;
  std::vector<std::vector<char>> buffers_;
  std::vector<short> indicators_;
};

Value ReadColumn(const XSQLVAR& var) {
  Value v;
  // The low bit of sqltype marks a column that may be null; the indicator is looked at only then,
  // and a negative one means null.
  if ((var.sqltype & 1) != 0 && *var.sqlind < 0) return v;
  v.is_null = false;
  const int type = var.sqltype & ~1;
  auto integer = [&](std::int64_t raw) {
    v.integer = raw;
    // A scaled number is not marked as an integer, so AsInteger goes by its text and refuses the
    // decimal point.
    v.is_integer = var.sqlscale == 0;
    v.text = std::to_string(raw);
    if (var.sqlscale < 0) {
      // A scaled number: put the decimal point where the scale says.
      const bool negative = raw < 0;
      std::string digits = std::to_string(negative ? -raw : raw);
      const std::size_t places = static_cast<std::size_t>(-var.sqlscale);
      // Zeros are added until one digit stands before the point: -5 with scale -2 gives "5", then
      // "005", then "0.05", and last "-0.05".
      if (digits.size() <= places) digits = std::string(places + 1 - digits.size(), '0') + digits;
      digits.insert(digits.size() - places, ".");
      v.text = (negative ? "-" : "") + digits;
    }
  };
  switch (type) {
    case SQL_TEXT:
      // A CHAR column comes at its full length, so its trailing blanks stay in the text.
      v.text.assign(var.sqldata, static_cast<std::size_t>(var.sqllen));
      break;
    case SQL_VARYING: {
      std::uint16_t length;
      std::memcpy(&length, var.sqldata, sizeof length);
      v.text.assign(var.sqldata + 2, length);
      break;
    }
    case SQL_SHORT: {
      std::int16_t raw;
      std::memcpy(&raw, var.sqldata, sizeof raw);
      integer(raw);
      break;
    }
    case SQL_LONG: {
      std::int32_t raw;
      std::memcpy(&raw, var.sqldata, sizeof raw);
      integer(raw);
      break;
    }
    case SQL_INT64: {
      std::int64_t raw;
      std::memcpy(&raw, var.sqldata, sizeof raw);
      integer(raw);
      break;
    }
    case SQL_DOUBLE: {
      double raw;
      std::memcpy(&raw, var.sqldata, sizeof raw);
      // std::to_string writes six decimals, so 1.5 becomes "1.500000".
      v.text = std::to_string(raw);
      break;
    }
    case SQL_FLOAT: {
      float raw;
      std::memcpy(&raw, var.sqldata, sizeof raw);
      v.text = std::to_string(raw);
      break;
    }
    default:
      // Dates, times and blobs end here; a query has to cast them to a type handled above.
      throw FirebirdError("unsupported column type " + std::to_string(type));
  }
  return v;
}

}  // namespace

std::int32_t Value::AsInteger() const {
  if (is_null) return 0;
  if (is_integer) {
    if (integer < INT32_MIN || integer > INT32_MAX) throw FirebirdError("integer out of range");
    return static_cast<std::int32_t>(integer);
  }
  std::int32_t result = 0;
  // from_chars accepts a minus but no plus, so one plus is skipped: "+7" gives 7. The whole text
  // must be used up, so "12 " is refused, and so are an empty text and a lone "+".
  const char* first = text.data();
  const char* last = text.data() + text.size();
  if (first != last && *first == '+') ++first;
  const auto [end, ec] = std::from_chars(first, last, result);
  if (first == last || ec != std::errc() || end != last) throw FirebirdError("not an integer: " + text);
  return result;
}

FirebirdConnection::FirebirdConnection(const FirebirdClient& client, const ConnectionParams& params) : client_(client) {
  std::string dpb(1, static_cast<char>(isc_dpb_version1));
  AddDpbText(dpb, isc_dpb_user_name, params.user);
  AddDpbText(dpb, isc_dpb_password, params.password);
  AddDpbText(dpb, isc_dpb_lc_ctype, params.charset);
  ISC_STATUS status[20] = {};
  isc_db_handle handle = 0;
  // The name length 0 tells the library that the name ends at its null character.
  client_.attach_database(status, 0, params.connection_text.c_str(), &handle, static_cast<short>(dpb.size()),
                          dpb.data());
  client_.Check(status, "attach");
  // Stored only after Check: when attaching fails the constructor throws, the destructor does not
  // run, and there is nothing to detach.
  handle_ = handle;
}

FirebirdConnection::~FirebirdConnection() {
  // The status is not checked, as a destructor must not throw.
  ISC_STATUS status[20] = {};
  isc_db_handle handle = handle_;
  client_.detach_database(status, &handle);
}

std::optional<Row> FirebirdConnection::FirstRow(const std::string& sql, const std::vector<std::string>& text_params) {
  ISC_STATUS status[20] = {};
  isc_db_handle db = handle_;

  // Reads the latest committed version of a record, and does not wait for transactions that are
  // changing it.
  static const char kReadOnly[] = {isc_tpb_version3, isc_tpb_read, isc_tpb_read_committed, isc_tpb_rec_version,
                                   isc_tpb_nowait};
  isc_tr_handle tr = 0;
  client_.start_transaction(status, &tr, 1, &db, static_cast<int>(sizeof kReadOnly), kReadOnly);
  client_.Check(status, "start transaction");
  // Reading changes nothing: the transaction is rolled back on every path.
  auto end_transaction = [this, &tr](isc_tr_handle*) {
    ISC_STATUS s[20] = {};
    client_.rollback_transaction(s, &tr);
  };
  // Made after the check, so only a transaction that did start is rolled back. The statement's
  // guard is declared later and therefore runs first: the statement is dropped before its
  // transaction ends.
  std::unique_ptr<isc_tr_handle, decltype(end_transaction)> tr_guard(&tr, end_transaction);

  isc_stmt_handle stmt = 0;
  client_.dsql_allocate_statement(status, &db, &stmt);
  client_.Check(status, "allocate statement");
  auto free_statement = [this](isc_stmt_handle* s) {
    ISC_STATUS st[20] = {};
    client_.dsql_free_statement(st, s, DSQL_drop);
  };
  std::unique_ptr<isc_stmt_handle, decltype(free_statement)> stmt_guard(&stmt, free_statement);

  Descriptor out(8);
  client_.dsql_prepare(status, &tr, &stmt, 0, sql.c_str(), kDialect, out.get());
  client_.Check(status, "prepare");
  // prepare reports the true column count in sqld even when they do not fit. With 12 columns, 12 >
  // 8, so the descriptor is enlarged and described again; the count is saved first because Resize
  // clears it.
  if (out.get()->sqld > out.get()->sqln) {
    const short n = out.get()->sqld;
    out.Resize(n);
    client_.dsql_describe(status, &stmt, SQLDA_VERSION1, out.get());
    client_.Check(status, "describe");
  }
  out.Bind();

  // The extra place keeps the descriptor from having room for none when there are no parameters.
  Descriptor in(static_cast<short>(text_params.size() + 1));
  client_.dsql_describe_bind(status, &stmt, SQLDA_VERSION1, in.get());
  client_.Check(status, "describe parameters");
  // Checked before the loop, which would otherwise fill a different number of parameters than the
  // statement has.
  if (static_cast<std::size_t>(in.get()->sqld) != text_params.size()) throw FirebirdError("parameter count");
  for (std::size_t i = 0; i < text_params.size(); ++i) {
    // Sent as text; the server converts it to the parameter's own type.
    XSQLVAR& var = in.get()->sqlvar[i];
    var.sqltype = SQL_TEXT;
    var.sqllen = static_cast<short>(text_params[i].size());
    // The library only reads input buffers, so the const_cast changes nothing; the caller's
    // strings outlive the execute call.
    var.sqldata = const_cast<char*>(text_params[i].data());
    var.sqlind = nullptr;
  }
  client_.dsql_execute(status, &tr, &stmt, SQLDA_VERSION1, text_params.empty() ? nullptr : in.get());
  client_.Check(status, "execute");

  const ISC_STATUS fetched = client_.dsql_fetch(status, &stmt, SQLDA_VERSION1, out.get());
  // 100 means there is no row, which is an empty result and not an error, so it is tested before
  // Check.
  if (fetched == 100) return std::nullopt;
  client_.Check(status, "fetch");
  Row row;
  for (short i = 0; i < out.get()->sqld; ++i) row.push_back(ReadColumn(out.get()->sqlvar[i]));
  return row;
}

}  // namespace db
