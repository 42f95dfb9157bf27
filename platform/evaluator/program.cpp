#include "platform/evaluator/program.h"

#include <array>
#include <bit>
#include <cassert>
#include <charconv>
#include <cmath>
#include <limits>
#include <memory>

#include "common/expr/evaluator.h"
#include "common/expr/number_text.h"

namespace eval {
namespace {

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}
bool isLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
char lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

enum class Arity : std::uint8_t { One, Many, Digits2, Digits16 };

struct Function {
    std::string_view name;
    Op op;
    Arity arity;
};

constexpr std::array<Function, 13> kFunctions{{
    {"abs", Op::Abs, Arity::One},
    {"round", Op::Round, Arity::One},
    {"floor", Op::Floor, Arity::One},
    {"ceil", Op::Ceil, Arity::One},
    {"bin", Op::Push, Arity::Digits2},
    {"hex", Op::Push, Arity::Digits16},
    {"avg", Op::Avg, Arity::Many},
    {"log", Op::Log, Arity::One},
    {"log10", Op::Log10, Arity::One},
    {"sqrt", Op::Sqrt, Arity::One},
    {"sum", Op::Sum, Arity::Many},
    {"max", Op::Max, Arity::Many},
    {"min", Op::Min, Arity::Many},
}};

const Function* findFunction(std::string_view name) {
    for (const Function& f : kFunctions) {
        if (f.name.size() != name.size()) {
            continue;
        }
        bool same = true;
        for (std::size_t i = 0; i < name.size() && same; ++i) {
            same = lower(name[i]) == f.name[i];
        }
        if (same) {
            return &f;
        }
    }
    return nullptr;
}

constexpr int kPrefixPrecedence = 8;

struct BinaryOperator {
    Op op = Op::Push;
    int precedence = 0;
    bool rightAssociative = false;
    std::size_t length = 0;
};

constexpr BinaryOperator kNoOperator{};

// Reads a binary operator at the front of `s`; precedence 0 means none.
BinaryOperator readBinary(std::string_view s) {
    const char c = s[0];
    const char next = s.size() > 1 ? s[1] : '\0';
    switch (c) {
        case '|':
            return {Op::Or, 1, false, 1};
        case '&':
            return {Op::And, 2, false, 1};
        case '=':
            return next == '=' ? BinaryOperator{Op::Eq, 3, false, 2} : kNoOperator;
        case '!':
            return next == '=' ? BinaryOperator{Op::Ne, 3, false, 2} : kNoOperator;
        case '<':
            return next == '=' ? BinaryOperator{Op::Le, 4, false, 2}
                               : BinaryOperator{Op::Lt, 4, false, 1};
        case '>':
            return next == '=' ? BinaryOperator{Op::Ge, 4, false, 2}
                               : BinaryOperator{Op::Gt, 4, false, 1};
        case '+':
            return {Op::Add, 5, false, 1};
        case '-':
            return {Op::Sub, 5, false, 1};
        case '*':
            return {Op::Mul, 6, false, 1};
        case '/':
            return {Op::Div, 6, false, 1};
        case '%':
            return {Op::Mod, 6, false, 1};
        case '^':
            return {Op::Pow, 7, true, 1};
        default:
            return kNoOperator;
    }
}

// Reads a number: digits with at most one point, a lone point being 0.
// Returns the characters used, 0 when there is no number here.
std::size_t readNumber(std::string_view s, double& value) {
    std::size_t i = 0;
    bool anyDigit = false;
    bool nonZeroInteger = false;
    while (i < s.size() && isDigit(s[i])) {
        nonZeroInteger = nonZeroInteger || s[i] != '0';
        anyDigit = true;
        ++i;
    }
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && isDigit(s[i])) {
            anyDigit = true;
            ++i;
        }
    }
    if (i == 0) {
        return 0;
    }
    if (!anyDigit) {  // the lone point
        value = 0.0;
        return i;
    }
    const auto [ptr, ec] = std::from_chars(s.data(), s.data() + i, value, std::chars_format::fixed);
    if (ec == std::errc::result_out_of_range) {
        // Beyond the range of a double: too many integer digits is infinity,
        // a long run of zeros after the point is 0.
        value = nonZeroInteger ? std::numeric_limits<double>::infinity() : 0.0;
    } else if (ec != std::errc{} || ptr != s.data() + i) {
        return 0;
    }
    return i;
}

// Reads the digit run of bin(...) or hex(...).
bool digitsValue(std::string_view digits, int base, double& value) {
    if (digits.empty()) {
        return false;
    }
    double v = 0.0;
    for (char c : digits) {
        int d = -1;
        if (isDigit(c)) {
            d = c - '0';
        } else if (lower(c) >= 'a' && lower(c) <= 'f') {
            d = lower(c) - 'a' + 10;
        }
        if (d < 0 || d >= base) {
            return false;
        }
        v = v * base + d;
    }
    value = v;
    return true;
}

struct Pending {
    enum class Kind : std::uint8_t { Binary, Prefix, Paren, Call };
    Kind kind;
    Op op;
    int precedence;
    std::uint32_t argc;
    bool variadic;
};

// Characters that may stand right before and right after a value place: a
// number written there reads as that number alone.
bool separatesBefore(char c) {
    return isBlank(c) ||
           (c != '\0' && std::string_view("+-*/^%&|!<>=(,").find(c) != std::string_view::npos);
}
bool separatesAfter(char c) {
    return isBlank(c) ||
           (c != '\0' && std::string_view("+-*/^%&|!<>=),").find(c) != std::string_view::npos);
}

class Parser {
  public:
    Parser(std::vector<Instruction>& code, std::span<const int> places = {},
           bool withPlaces = false)
        : code_(code), places_(places), withPlaces_(withPlaces) {}

    bool parse(std::string_view text) {
        std::size_t i = 0;
        bool expectOperand = true;
        int depth = 0;
        while (true) {
            while (i < text.size() && isBlank(text[i])) {
                ++i;
            }
            if (i == text.size()) {
                break;
            }
            const std::string_view rest = text.substr(i);
            const char c = rest[0];
            if (expectOperand) {
                double value = 0.0;
                if (c == expr::kPlaceMark && withPlaces_) {
                    if ((i > 0 && !separatesBefore(text[i - 1])) ||
                        (i + 1 < text.size() && !separatesAfter(text[i + 1])) ||
                        nextPlace_ >= places_.size() || depth >= kMaxNesting ||
                        places_[nextPlace_] < 0) {
                        return false;
                    }
                    emit({Op::Load, static_cast<std::uint32_t>(places_[nextPlace_++]), 0.0});
                    ++i;
                    expectOperand = false;
                } else if (const std::size_t n = readNumber(rest, value); n > 0) {
                    emit({Op::Push, 0, value});
                    i += n;
                    expectOperand = false;
                } else if (c == '-' || c == '!') {
                    stack_.push_back({Pending::Kind::Prefix, c == '-' ? Op::Neg : Op::Not,
                                      kPrefixPrecedence, 0, false});
                    ++i;
                } else if (c == '+') {
                    ++i;
                } else if (c == '(') {
                    if (++depth > kMaxNesting) {
                        return false;
                    }
                    stack_.push_back({Pending::Kind::Paren, Op::Push, 0, 0, false});
                    ++i;
                } else if (isLetter(c)) {
                    std::size_t n = 1;
                    while (n < rest.size() && (isLetter(rest[n]) || isDigit(rest[n]))) {
                        ++n;
                    }
                    const Function* f = findFunction(rest.substr(0, n));
                    if (f == nullptr) {
                        return false;
                    }
                    i += n;
                    while (i < text.size() && isBlank(text[i])) {
                        ++i;
                    }
                    if (i == text.size() || text[i] != '(') {
                        return false;
                    }
                    ++i;
                    if (f->arity == Arity::Digits2 || f->arity == Arity::Digits16) {
                        if (!digitsArgument(text, i, f->arity == Arity::Digits2 ? 2 : 16)) {
                            return false;
                        }
                        expectOperand = false;
                    } else {
                        if (++depth > kMaxNesting) {
                            return false;
                        }
                        stack_.push_back(
                            {Pending::Kind::Call, f->op, 0, 1, f->arity == Arity::Many});
                    }
                } else {
                    return false;
                }
                continue;
            }
            // An operand stands before us: a closing parenthesis, a comma or a
            // binary operator must follow.
            if (c == ')') {
                if (!popUntilOpen()) {
                    return false;
                }
                const Pending open = stack_.back();
                stack_.pop_back();
                --depth;
                if (open.kind == Pending::Kind::Call) {
                    if (!open.variadic && open.argc != 1) {
                        return false;
                    }
                    emit({open.op, open.argc, 0.0});
                }
                ++i;
            } else if (c == ',') {
                if (!popUntilOpen() || stack_.back().kind != Pending::Kind::Call) {
                    return false;
                }
                ++stack_.back().argc;
                expectOperand = true;
                ++i;
            } else {
                const BinaryOperator b = readBinary(rest);
                if (b.precedence == 0) {
                    return false;
                }
                while (!stack_.empty()) {
                    const Pending& top = stack_.back();
                    if (top.kind != Pending::Kind::Binary && top.kind != Pending::Kind::Prefix) {
                        break;
                    }
                    if (top.precedence < b.precedence ||
                        (top.precedence == b.precedence && b.rightAssociative)) {
                        break;
                    }
                    emit({top.op, 0, 0.0});
                    stack_.pop_back();
                }
                stack_.push_back({Pending::Kind::Binary, b.op, b.precedence, 0, false});
                expectOperand = true;
                i += b.length;
            }
        }
        if (expectOperand || nextPlace_ != places_.size()) {
            return false;
        }
        while (!stack_.empty()) {
            const Pending& top = stack_.back();
            if (top.kind == Pending::Kind::Paren || top.kind == Pending::Kind::Call) {
                return false;
            }
            emit({top.op, 0, 0.0});
            stack_.pop_back();
        }
        return true;
    }

    std::size_t stackNeeded() const { return maxStack_; }

  private:
    // Emits pending operators down to the innermost open parenthesis, which
    // stays on the stack; false when there is none.
    bool popUntilOpen() {
        while (!stack_.empty()) {
            const Pending& top = stack_.back();
            if (top.kind == Pending::Kind::Paren || top.kind == Pending::Kind::Call) {
                return true;
            }
            emit({top.op, 0, 0.0});
            stack_.pop_back();
        }
        return false;
    }

    bool digitsArgument(std::string_view text, std::size_t& i, int base) {
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        const std::size_t start = i;
        while (i < text.size() && (isLetter(text[i]) || isDigit(text[i]))) {
            ++i;
        }
        const std::string_view digits = text.substr(start, i - start);
        while (i < text.size() && isBlank(text[i])) {
            ++i;
        }
        if (i == text.size() || text[i] != ')') {
            return false;
        }
        ++i;
        double value = 0.0;
        if (!digitsValue(digits, base, value)) {
            return false;
        }
        emit({Op::Push, 0, value});
        return true;
    }

    void emit(const Instruction& in) {
        switch (in.op) {
            case Op::Push:
            case Op::Load:
                ++height_;
                break;
            case Op::Neg:
            case Op::Not:
            case Op::Abs:
            case Op::Round:
            case Op::Floor:
            case Op::Ceil:
            case Op::Log:
            case Op::Log10:
            case Op::Sqrt:
                break;
            case Op::Sum:
            case Op::Avg:
            case Op::Max:
            case Op::Min:
                height_ -= in.argc - 1;
                break;
            default:
                --height_;
                break;
        }
        maxStack_ = std::max(maxStack_, height_);
        code_.push_back(in);
    }

    std::vector<Instruction>& code_;
    std::span<const int> places_;
    bool withPlaces_ = false;
    std::size_t nextPlace_ = 0;
    std::vector<Pending> stack_;
    std::size_t height_ = 0;
    std::size_t maxStack_ = 0;
};

double truth(bool b) {
    return b ? 1.0 : 0.0;
}

}  // namespace

std::optional<Program> Program::parse(std::string_view text) {
    if (text.size() > kMaxTextLength) {
        return std::nullopt;
    }
    Program program;
    bool blank = true;
    for (char c : text) {
        blank = blank && isBlank(c);
    }
    if (blank) {
        // Rows whose equation a device model locks are empty and are still
        // validated: they stand for 0.
        program.code_.push_back({Op::Push, 0, 0.0});
        program.stackNeeded_ = 1;
        program.fuse();
        return program;
    }
    program.code_.reserve(text.size() / 2 + 4);
    Parser parser(program.code_);
    if (!parser.parse(text)) {
        return std::nullopt;
    }
    program.stackNeeded_ = parser.stackNeeded();
    program.fuse();
    return program;
}

std::optional<Program> Program::parse(std::string_view text, std::span<const int> places) {
    // Every value put in as text is at most kNumberTextCapacity characters.
    if (text.size() + places.size() * expr::kNumberTextCapacity > kMaxTextLength) {
        return std::nullopt;
    }
    Program program;
    program.code_.reserve(text.size() / 2 + 4);
    Parser parser(program.code_, places, true);
    if (!parser.parse(text)) {
        return std::nullopt;
    }
    program.stackNeeded_ = parser.stackNeeded();
    program.fuse();
    return program;
}

namespace {

bool isBinary(Op op) {
    switch (op) {
        case Op::Add:
        case Op::Sub:
        case Op::Mul:
        case Op::Div:
        case Op::Pow:
        case Op::Mod:
        case Op::And:
        case Op::Or:
        case Op::Lt:
        case Op::Le:
        case Op::Gt:
        case Op::Ge:
        case Op::Eq:
        case Op::Ne:
            return true;
        default:
            return false;
    }
}

// Step codes: the Op's number below kBinaryStep; from there five codes per
// binary operator in Op order (right operand on the stack, a constant, a
// value place: the order of Operand; then the same two fused with the Load
// of the left operand before them, see Form); kEndStep, then kSquareStep.
constexpr int kOpCount = static_cast<int>(Op::Min) + 1;
constexpr int kBinaryStep = kOpCount;
constexpr int kBinaryCount = static_cast<int>(Op::Ne) - static_cast<int>(Op::Add) + 1;
constexpr int kForms = 5;
constexpr int kEndStep = kBinaryStep + kForms * kBinaryCount;
// x^2 with the 2 written as a constant: see `square` in Program::value.
constexpr int kSquareStep = kEndStep + 1;

// Where a binary step takes its operands. LoadConstant and LoadPlace also do
// the Load of the left operand that comes right before them in the code:
// the value at `index` is pushed as the left operand, the right one is the
// constant in `value`, or the place whose index `value` holds in its bits.
enum class Form : int { Stack, Constant, Place, LoadConstant, LoadPlace };

std::uint8_t binaryCode(Op op, Form form) {
    return static_cast<std::uint8_t>(kBinaryStep +
                                     kForms * (static_cast<int>(op) - static_cast<int>(Op::Add)) +
                                     static_cast<int>(form));
}

double indexInBits(std::uint32_t index) {
    return std::bit_cast<double>(std::uint64_t{index});
}

Step stepOf(const Instruction& in) {
    if (in.op == Op::Pow && in.right == Operand::Constant && in.value == 2.0) {
        return {static_cast<std::uint8_t>(kSquareStep), 0, in.value};
    }
    if (isBinary(in.op)) {
        return {binaryCode(in.op, static_cast<Form>(in.right)), in.argc, in.value};
    }
    return {static_cast<std::uint8_t>(in.op), in.argc, in.value};
}

// A Load followed by a binary step with its right operand in the step: one
// step doing both, or nothing.
std::optional<Step> loadAndOperate(const Instruction& load, const Instruction& in) {
    if (load.op != Op::Load || !isBinary(in.op) || in.right == Operand::Stack ||
        (in.op == Op::Pow && in.right == Operand::Constant && in.value == 2.0)) {
        return std::nullopt;
    }
    if (in.right == Operand::Constant) {
        return Step{binaryCode(in.op, Form::LoadConstant), load.argc, in.value};
    }
    return Step{binaryCode(in.op, Form::LoadPlace), load.argc, indexInBits(in.argc)};
}

// Programs whose stack fits here run without allocating.
constexpr std::size_t kSmallStack = 64;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

void Program::fuse() {
    std::vector<Instruction> out;
    out.reserve(code_.size());
    for (std::size_t i = 0; i < code_.size(); ++i) {
        const Instruction& in = code_[i];
        if ((in.op == Op::Push || in.op == Op::Load) && i + 1 < code_.size() &&
            isBinary(code_[i + 1].op) && code_[i + 1].right == Operand::Stack) {
            Instruction f = code_[i + 1];
            f.right = in.op == Op::Push ? Operand::Constant : Operand::Place;
            f.argc = in.argc;
            f.value = in.value;
            out.push_back(f);
            ++i;
            continue;
        }
        out.push_back(in);
    }
    code_ = std::move(out);

    steps_.clear();
    steps_.reserve(code_.size() + 1);
    maxIndex_ = -1;
    for (std::size_t i = 0; i < code_.size(); ++i) {
        const Instruction& in = code_[i];
        if (in.op == Op::Load || (isBinary(in.op) && in.right == Operand::Place)) {
            maxIndex_ = std::max<std::int64_t>(maxIndex_, in.argc);
        }
        if (i + 1 < code_.size()) {
            if (const std::optional<Step> both = loadAndOperate(in, code_[i + 1])) {
                if (code_[i + 1].right == Operand::Place) {
                    maxIndex_ = std::max<std::int64_t>(maxIndex_, code_[i + 1].argc);
                }
                steps_.push_back(*both);
                ++i;
                continue;
            }
        }
        steps_.push_back(stepOf(in));
    }
    steps_.push_back({static_cast<std::uint8_t>(kEndStep), 0, 0.0});
}

// The interpreter: threaded dispatch over the flat steps, the top of the
// stack held in `acc` and the rest on a stack on the machine's own (one
// allocation only for programs deeper than kSmallStack). Each step does what the instruction it
// stands for did in the same order of operations, so values are the same bit for bit. The stack
// never holds NaN (constants and loaded values are checked, and every step that can make NaN out of
// numbers is), so only those steps check.
double Program::value(std::span<const double> places) const {
    assert(maxIndex_ < static_cast<std::int64_t>(places.size()));
    const double* values = places.data();
    double small[kSmallStack];
    std::unique_ptr<double[]> large;
    double* stack = small;
    // The stack keeps one slot more than the deepest operand count.
    if (stackNeeded_ + 1 > kSmallStack) {
        large = std::make_unique<double[]>(stackNeeded_ + 1);
        stack = large.get();
    }
    // In Op order (the binary operators' own numbers are never steps), then
    // the binary forms, then the end.
    static const void* const kTargets[] = {
        &&push,   &&load,     &&neg,      &&notOp,    &&never,    &&never,  &&never,  &&never,
        &&never,  &&never,    &&never,    &&never,    &&never,    &&never,  &&never,  &&never,
        &&never,  &&never,    &&absOp,    &&roundOp,  &&floorOp,  &&ceilOp, &&logOp,  &&log10Op,
        &&sqrtOp, &&variadic, &&variadic, &&variadic, &&variadic, &&bAddS,  &&bAddC,  &&bAddP,
        &&bAddLC, &&bAddLP,   &&bSubS,    &&bSubC,    &&bSubP,    &&bSubLC, &&bSubLP, &&bMulS,
        &&bMulC,  &&bMulP,    &&bMulLC,   &&bMulLP,   &&bDivS,    &&bDivC,  &&bDivP,  &&bDivLC,
        &&bDivLP, &&bPowS,    &&bPowC,    &&bPowP,    &&bPowLC,   &&bPowLP, &&bModS,  &&bModC,
        &&bModP,  &&bModLC,   &&bModLP,   &&bAndS,    &&bAndC,    &&bAndP,  &&bAndLC, &&bAndLP,
        &&bOrS,   &&bOrC,     &&bOrP,     &&bOrLC,    &&bOrLP,    &&bLtS,   &&bLtC,   &&bLtP,
        &&bLtLC,  &&bLtLP,    &&bLeS,     &&bLeC,     &&bLeP,     &&bLeLC,  &&bLeLP,  &&bGtS,
        &&bGtC,   &&bGtP,     &&bGtLC,    &&bGtLP,    &&bGeS,     &&bGeC,   &&bGeP,   &&bGeLC,
        &&bGeLP,  &&bEqS,     &&bEqC,     &&bEqP,     &&bEqLC,    &&bEqLP,  &&bNeS,   &&bNeC,
        &&bNeP,   &&bNeLC,    &&bNeLP,    &&end,      &&square,
    };
    static_assert(std::size(kTargets) == kSquareStep + 1);

    const Step* step = steps_.data();
    std::size_t sp = 0;  // values below `acc`, the first a placeholder
    double acc = 0.0;

#define LUMBEX_NEXT goto* kTargets[static_cast<std::size_t>((++step)->code)]
#define LUMBEX_CHECKED(expression) \
    acc = (expression);            \
    if (std::isnan(acc)) {         \
        return kNaN;               \
    }                              \
    LUMBEX_NEXT
#define LUMBEX_PLAIN(expression) \
    acc = (expression);          \
    LUMBEX_NEXT
// A binary operator in its three forms: a is the left operand, b the right.
#define LUMBEX_BINARY(name, expression, form)                               \
    name##S : {                                                             \
        const double b = acc;                                               \
        const double a = stack[--sp];                                       \
        form(expression);                                                   \
    }                                                                       \
    name##C : {                                                             \
        const double b = step->value;                                       \
        const double a = acc;                                               \
        form(expression);                                                   \
    }                                                                       \
    name##P : {                                                             \
        const double b = values[step->index];                               \
        if (std::isnan(b)) {                                                \
            return kNaN;                                                    \
        }                                                                   \
        const double a = acc;                                               \
        form(expression);                                                   \
    }                                                                       \
    name##LC : {                                                            \
        const double a = values[step->index];                               \
        if (std::isnan(a)) {                                                \
            return kNaN;                                                    \
        }                                                                   \
        const double b = step->value;                                       \
        stack[sp++] = acc;                                                  \
        form(expression);                                                   \
    }                                                                       \
    name##LP : {                                                            \
        const double a = values[step->index];                               \
        const double b = values[std::bit_cast<std::uint64_t>(step->value)]; \
        if (std::isnan(a) || std::isnan(b)) {                               \
            return kNaN;                                                    \
        }                                                                   \
        stack[sp++] = acc;                                                  \
        form(expression);                                                   \
    }

    goto* kTargets[static_cast<std::size_t>(step->code)];

push:
    stack[sp++] = acc;
    acc = step->value;
    LUMBEX_NEXT;
load : {
    const double v = values[step->index];
    if (std::isnan(v)) {
        return kNaN;
    }
    stack[sp++] = acc;
    acc = v;
    LUMBEX_NEXT;
}
neg:
    LUMBEX_PLAIN(-acc);
notOp:
    LUMBEX_PLAIN(truth(acc == 0.0));
absOp:
    LUMBEX_PLAIN(std::fabs(acc));
roundOp:
    LUMBEX_PLAIN(std::round(acc));
floorOp:
    LUMBEX_PLAIN(std::floor(acc));
ceilOp:
    LUMBEX_PLAIN(std::ceil(acc));
logOp:
    LUMBEX_CHECKED(std::log(acc));
log10Op:
    LUMBEX_CHECKED(std::log10(acc));
sqrtOp:
    LUMBEX_CHECKED(std::sqrt(acc));
variadic : {
    // The arguments in order, the last one being `acc`.
    stack[sp] = acc;
    const auto op = static_cast<Op>(step->code);
    const std::uint32_t n = step->index;
    const double* args = stack + sp + 1 - n;
    double r = args[0];
    for (std::uint32_t k = 1; k < n; ++k) {
        if (op == Op::Max) {
            r = args[k] > r ? args[k] : r;
        } else if (op == Op::Min) {
            r = args[k] < r ? args[k] : r;
        } else {
            r += args[k];
        }
    }
    if (op == Op::Avg) {
        r /= n;
    }
    sp -= n - 1;
    LUMBEX_CHECKED(r);
}
never:
    return kNaN;
square : {
    // pow(a, 2) without the call where that cannot change a bit. a * a is the
    // double nearest a²; Dekker's exact product gives the rest a² - a * a
    // (every partial product of the split halves is exact, fused or not).
    // glibc's pow errs by at most 0.54 of a unit in the last place. Where the
    // rest is at most 0.375 of a unit of a * a (a * a normal and not a power
    // of two, so that both its neighbours are a unit away), a² lies at least
    // 0.625 of a unit from either neighbour, so pow gives a * a too. Near
    // halfway between two doubles, where pow and a * a can differ, and near
    // the ends of the range, where the split could overflow or underflow,
    // pow itself answers.
    const double a = acc;
    const double hi = a * a;
    const double c = 134217729.0 * a;  // 2^27 + 1: splits a into two 26-bit halves
    const double ah = c - (c - a);
    const double al = a - ah;
    const double lo = ((ah * ah - hi) + 2.0 * ah * al) + al * al;
    const auto bits = std::bit_cast<std::uint64_t>(hi);
    constexpr std::uint64_t kExponent = 0x7ff0000000000000;
    // 2^k for 2^k <= hi < 2^(k+1): the unit in the last place is 2^(k-52).
    const double binade = std::bit_cast<double>(bits & kExponent);
    if (hi >= 0x1p-900 && hi <= 0x1p900 && (bits & ~kExponent) != 0 &&
        std::fabs(lo) <= binade * 0x1.8p-54) {
        LUMBEX_PLAIN(hi);
    }
    if (a == 0.0) {
        LUMBEX_PLAIN(0.0);  // pow(±0, 2) is +0
    }
    // The exponent read from the step (2): with a literal 2.0 the compiler
    // would put a * a in place of the call.
    LUMBEX_CHECKED(std::pow(a, step->value));
}
    LUMBEX_BINARY(bAdd, a + b, LUMBEX_CHECKED)
    LUMBEX_BINARY(bSub, a - b, LUMBEX_CHECKED)
    LUMBEX_BINARY(bMul, a * b, LUMBEX_CHECKED)
    LUMBEX_BINARY(bDiv, a / b, LUMBEX_CHECKED)
    LUMBEX_BINARY(bPow, std::pow(a, b), LUMBEX_CHECKED)
    LUMBEX_BINARY(bMod, std::fmod(a, b), LUMBEX_CHECKED)
    LUMBEX_BINARY(bAnd, truth(a != 0.0 && b != 0.0), LUMBEX_PLAIN)
    LUMBEX_BINARY(bOr, truth(a != 0.0 || b != 0.0), LUMBEX_PLAIN)
    LUMBEX_BINARY(bLt, truth(a < b), LUMBEX_PLAIN)
    LUMBEX_BINARY(bLe, truth(a <= b), LUMBEX_PLAIN)
    LUMBEX_BINARY(bGt, truth(a > b), LUMBEX_PLAIN)
    LUMBEX_BINARY(bGe, truth(a >= b), LUMBEX_PLAIN)
    LUMBEX_BINARY(bEq, truth(a == b), LUMBEX_PLAIN)
    LUMBEX_BINARY(bNe, truth(a != b), LUMBEX_PLAIN)
end:
#undef LUMBEX_BINARY
#undef LUMBEX_PLAIN
#undef LUMBEX_CHECKED
#undef LUMBEX_NEXT
    // Exactly one value: the placeholder below it.
    return sp == 1 ? acc : kNaN;
}

}  // namespace eval
