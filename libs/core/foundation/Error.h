#pragma once

#include <exception>
#include <string>
#include <utility>
#include <variant>

namespace varnolt {

// Base of every error the system throws on purpose. what() is the message a user may see.
class VarnoltError : public std::exception
{
public:
    [[nodiscard]] const char* what() const noexcept override { return m_message.c_str(); }

    [[nodiscard]] const std::string& message() const noexcept { return m_message; }

protected:
    explicit VarnoltError(std::string message)
        : m_message(std::move(message))
    {}

private:
    std::string m_message;
};

// Amount arithmetic outside the 64-bit range or with a zero divisor. Outside input (a typed amount,
// a receipt total, a tool argument) can reach the arithmetic, so this is an error, never an abort.
class ArithmeticError : public VarnoltError
{
public:
    ArithmeticError()
        : VarnoltError("Beloppet är för stort.")
    {}

    friend bool operator==(const ArithmeticError&, const ArithmeticError&) { return true; }
};

// A coded form (JSON or a stored row) that does not read as the record it should be.
class DecodingError : public VarnoltError
{
public:
    explicit DecodingError(std::string message)
        : VarnoltError(std::move(message))
    {}
};

// An error with cases: `Case` is a std::variant of small payload structs, one per case.
// Errors compare equal by case and payload; the message is derived from the case by the subclass.
template <typename Case>
class CasedError : public VarnoltError
{
public:
    using CaseType = Case;

    [[nodiscard]] const Case& errorCase() const noexcept { return m_case; }

    template <typename T>
    [[nodiscard]] bool is() const noexcept
    {
        return std::holds_alternative<T>(m_case);
    }

    template <typename T>
    const T* getIf() const noexcept
    {
        return std::get_if<T>(&m_case);
    }

    friend bool operator==(const CasedError& a, const CasedError& b)
    {
        return a.m_case == b.m_case;
    }

protected:
    CasedError(Case errorCase, std::string message)
        : VarnoltError(std::move(message))
        , m_case(std::move(errorCase))
    {}

private:
    Case m_case;
};

} // namespace varnolt
