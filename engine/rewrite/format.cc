// Compiling a table entry's format into pieces and applying it to one call's arguments.
#include "engine/rewrite/format.h"

#include <climits>

namespace zaptor {

namespace {

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Reads a run of digits at `pos` as a printf field value; nullopt when it
// does not fit an int, as printf would refuse it.
std::optional<std::size_t> read_number(std::string_view text, std::size_t& pos) {
  std::size_t value = 0;
  bool overflow = false;
  while (pos < text.size() && is_digit(text[pos])) {
    value = value * 10 + static_cast<std::size_t>(text[pos] - '0');
    if (value > static_cast<std::size_t>(INT_MAX)) {
      overflow = true;
      value = INT_MAX;
    }
    ++pos;
  }
  if (overflow) return std::nullopt;
  return value;
}

// Characters that may stand between "%" and the conversion character.
constexpr bool is_field_char(char c) {
  return is_digit(c) || std::string_view("-+ #.*$'hlLqjzt").find(c) != std::string_view::npos;
}

}  // namespace

FormatConversion read_conversion(std::string_view format, std::size_t percent) {
  // The whole conversion: flags, fields, modifiers and its character.
  std::size_t end = percent + 1;
  while (end < format.size() && is_field_char(format[end])) ++end;
  if (end < format.size()) ++end;
  FormatConversion c;
  c.offset = percent;
  c.text = format.substr(percent, end - percent);
  if (c.text == "%%") {
    c.kind = FormatConversion::kPercent;
    return c;
  }
  // Is it "%" flags width[.precision] "s"?
  const std::string_view text = c.text;
  std::size_t i = 1;
  while (i < text.size() && std::string_view("-+ #0").find(text[i]) != std::string_view::npos) {
    c.left = c.left || text[i] == '-';
    ++i;
  }
  const auto width = read_number(text, i);
  bool fields_ok = width.has_value();
  if (i < text.size() && text[i] == '.') {
    ++i;
    c.precision = read_number(text, i);
    fields_ok = fields_ok && c.precision.has_value();
  }
  if (fields_ok && i + 1 == text.size() && text[i] == 's') {
    c.kind = FormatConversion::kString;
    c.width = *width;
  }
  return c;
}

std::vector<FormatConversion> format_conversions(std::string_view format) {
  std::vector<FormatConversion> conversions;
  for (std::size_t percent = format.find('%'); percent != std::string_view::npos;) {
    conversions.push_back(read_conversion(format, percent));
    percent = format.find('%', percent + conversions.back().text.size());
  }
  return conversions;
}

CompiledFormat::CompiledFormat(std::string_view format) {
  const auto literal = [&](std::string_view text) {
    if (text.empty()) return;
    ops_.push_back({text_.size(), text.size(), false, false, 0, std::nullopt});
    text_.append(text);
  };
  for (std::size_t pos = 0; pos < format.size();) {
    const std::size_t percent = format.find('%', pos);
    if (percent == std::string_view::npos) {
      literal(format.substr(pos));
      break;
    }
    literal(format.substr(pos, percent - pos));
    const FormatConversion c = read_conversion(format, percent);
    pos = percent + c.text.size();
    if (c.kind == FormatConversion::kPercent) {
      literal(c.text.substr(1));
    } else if (c.kind == FormatConversion::kString) {
      if (conversions_ == 0) lead_length_ = text_.size();
      ops_.push_back({0, 0, true, c.left, c.width, c.precision});
      ++conversions_;
      plain_ = plain_ && c.width == 0 && !c.precision;
    } else {
      literal(c.text);
    }
  }
  if (conversions_ == 0) lead_length_ = text_.size();
  text_.append(kFormatTextSlack, '\0');
  if (plain_) make_stretches();
}

void CompiledFormat::make_stretches() {
  // (the text of the ops stands in text_ in their order: stretches of it
  // between two conversions are one)
  Stretch stretch{0, 0, kOrderSlots};
  std::size_t slot = 0;
  for (const Op& op : ops_) {
    if (!op.conversion) {
      if (stretch.text_length == 0) stretch.text_at = op.text_at;
      stretch.text_length += op.text_length;
      continue;
    }
    stretch.slot = slot < kOrderSlots ? slot++ : kOrderSlots;
    stretches_.push_back(stretch);
    stretch = {0, 0, kOrderSlots};
  }
  if (stretch.text_length > 0) stretches_.push_back(stretch);
  for (const Stretch& s : stretches_) plain_text_length_ += s.text_length;
}

}  // namespace zaptor
