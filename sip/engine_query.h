#pragma once

// What the address operations ask the running engine. The engine adapter answers it; tests use
// fixed answers. Called on the GUI thread only.
class EngineQuery
{
public:
    virtual ~EngineQuery() = default;

    virtual bool isRunning() const = 0;
    // The engine's id of the registered (main) account, or -1 when it is not a valid account.
    virtual int mainAccountId() const = 0;
    // The engine's id of the local account that calls by IP address, or -1 when it is not valid.
    virtual int localAccountId() const = 0;
    virtual bool hasTcpTransport() const = 0;
    virtual bool hasTlsTransport() const = 0;
};
